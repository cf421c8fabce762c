/*
 * Converts the MLS structures to and from their wire form. scrivi appends fields to a Writer and
 * leggi takes them from a Reader in the same order, so the two must change together; nested
 * structures call one another down to plain integers and byte vectors. Lists are framed by a
 * length and read until their bytes run out, and choices are announced by a number ahead of the
 * body. Unknown numbers and overlong lists throw ErroreCodifica. Decoding checks form alone:
 * signatures, tags and key lengths are left to the code that uses the structures.
 */
#include <string>

#include "mls/strutture.h"

namespace mls {

namespace {

// No list of a message holds more elements than a group can have leaves.
void conta(std::size_t gia_letti) {
    // Called with the number already held, before the next element is decoded: a list may reach
    // elementi_massimi elements, and one more is refused.
    if (gia_letti >= elementi_massimi) throw ErroreCodifica("lista MLS troppo lunga");
}

template <class T>
void scrivi_lista(Writer& w, const std::vector<T>& items) {
    // No element count is written, so a reader finds the end of the list from the framing alone.
    w.vector_of([&](Writer& in) {
        for (const auto& item : items) item.scrivi(in);
    });
}

template <class T>
std::vector<T> leggi_lista(Reader& r) {
    // The inner reader covers just this list, so the loop ends with the list though `r` goes on,
    // and an element cannot reach into the fields behind it. An empty list gives an empty vector.
    Reader in = r.vector_reader();
    std::vector<T> out;
    while (!in.empty()) {
        conta(out.size());
        out.push_back(T::leggi(in));
    }
    return out;
}

void scrivi_u16(Writer& w, const std::vector<std::uint16_t>& items) {
    w.vector_of([&](Writer& in) {
        for (auto v : items) in.u16(v);
    });
}

void scrivi_byte_lista(Writer& w, const std::vector<Bytes>& items) {
    w.vector_of([&](Writer& in) {
        // Entries vary in size, so they carry their own length inside the outer frame; the
        // integers of scrivi_u16 need none.
        for (const auto& v : items) in.vector(v);
    });
}

std::vector<Bytes> leggi_byte_lista(Reader& r) {
    Reader in = r.vector_reader();
    std::vector<Bytes> out;
    while (!in.empty()) {
        conta(out.size());
        out.push_back(in.vector());
    }
    return out;
}

// Callers rely on this not returning: in MLSMessage::leggi, for example, falling through would
// hand back a message with a default body.
[[noreturn]] void sconosciuto(const char* what) { throw ErroreCodifica(std::string("valore MLS sconosciuto: ") + what); }

bool presente(Reader& r) {
    std::uint8_t flag = r.u8();
    // Accepting 2 or 255 as true would give one structure several encodings, and re-encoding it
    // would then yield other bytes than were received.
    if (flag > 1) sconosciuto("optional");
    return flag == 1;
}

}  // namespace

std::vector<std::uint16_t> leggi_u16(Reader& r) {
    Reader in = r.vector_reader();
    std::vector<std::uint16_t> out;
    while (!in.empty()) {
        conta(out.size());
        out.push_back(in.u16());
    }
    return out;
}

void Extension::scrivi(Writer& w) const {
    w.u16(extension_type);
    w.vector(extension_data);
}

Extension Extension::leggi(Reader& r) {
    Extension e;
    e.extension_type = r.u16();
    e.extension_data = r.vector();
    return e;
}

void Credential::scrivi(Writer& w) const {
    // The type decides the shape of what follows: one byte vector for basic, a list of byte
    // vectors otherwise.
    w.u16(static_cast<std::uint16_t>(credential_type));
    if (credential_type == TipoCredenziale::basic) w.vector(identity);
    else scrivi_byte_lista(w, certificates);
}

Credential Credential::leggi(Reader& r) {
    Credential c;
    auto tipo = r.u16();
    // Type 1 leaves credential_type at its default, which must therefore stay basic for the value
    // to be written back as it was read.
    if (tipo == 1) {
        c.identity = r.vector();
    } else if (tipo == 2) {
        c.credential_type = TipoCredenziale::x509;
        c.certificates = leggi_byte_lista(r);
    } else {
        sconosciuto("credential_type");
    }
    return c;
}

void Capabilities::scrivi(Writer& w) const {
    // This order is the wire order and must match the one in leggi. The five lists have the same
    // shape, so swapping two of them would still decode, but into the wrong fields.
    for (const auto* list : {&versions, &cipher_suites, &extensions, &proposals, &credentials}) scrivi_u16(w, *list);
}

Capabilities Capabilities::leggi(Reader& r) {
    Capabilities c;
    for (auto* list : {&c.versions, &c.cipher_suites, &c.extensions, &c.proposals, &c.credentials})
        *list = leggi_u16(r);
    return c;
}

void LeafNode::scrivi(Writer& w) const {
    w.vector(encryption_key);
    w.vector(signature_key);
    credential.scrivi(w);
    capabilities.scrivi(w);
    w.u8(static_cast<std::uint8_t>(leaf_node_source));
    // The source byte just written tells the reader which field comes next: a lifetime for a key
    // package, a parent hash for a commit, and nothing for an update.
    if (leaf_node_source == OrigineFoglia::key_package) {
        w.u64(lifetime.not_before);
        w.u64(lifetime.not_after);
    } else if (leaf_node_source == OrigineFoglia::commit) {
        w.vector(parent_hash);
    }
    scrivi_lista(w, extensions);
    w.vector(signature);
}

LeafNode LeafNode::leggi(Reader& r) {
    LeafNode n;
    n.encryption_key = r.vector();
    n.signature_key = r.vector();
    n.credential = Credential::leggi(r);
    n.capabilities = Capabilities::leggi(r);
    auto source = r.u8();
    // Checked before the cast, so the enum holds one of its three known values and the branches
    // below can trust it.
    if (source < 1 || source > 3) sconosciuto("leaf_node_source");
    n.leaf_node_source = static_cast<OrigineFoglia>(source);
    if (n.leaf_node_source == OrigineFoglia::key_package) {
        n.lifetime.not_before = r.u64();
        n.lifetime.not_after = r.u64();
    } else if (n.leaf_node_source == OrigineFoglia::commit) {
        n.parent_hash = r.vector();
    }
    n.extensions = leggi_lista<Extension>(r);
    n.signature = r.vector();
    return n;
}

void KeyPackage::scrivi(Writer& w) const {
    w.u16(version);
    w.u16(cipher_suite);
    w.vector(init_key);
    leaf_node.scrivi(w);
    scrivi_lista(w, extensions);
    w.vector(signature);
}

KeyPackage KeyPackage::leggi(Reader& r) {
    KeyPackage k;
    k.version = r.u16();
    k.cipher_suite = r.u16();
    k.init_key = r.vector();
    k.leaf_node = LeafNode::leggi(r);
    k.extensions = leggi_lista<Extension>(r);
    k.signature = r.vector();
    return k;
}

void ParentNode::scrivi(Writer& w) const {
    w.vector(encryption_key);
    w.vector(parent_hash);
    w.vector_of([&](Writer& in) {
        // Fixed-width entries without their own length: three unmerged leaves take 12 bytes.
        for (auto leaf : unmerged_leaves) in.u32(leaf);
    });
}

ParentNode ParentNode::leggi(Reader& r) {
    ParentNode p;
    p.encryption_key = r.vector();
    p.parent_hash = r.vector();
    Reader in = r.vector_reader();
    while (!in.empty()) {
        conta(p.unmerged_leaves.size());
        p.unmerged_leaves.push_back(in.u32());
    }
    return p;
}

void scrivi_albero(Writer& w, const RatchetTree& albero) {
    w.vector_of([&](Writer& in) {
        for (const auto& nodo : albero) {
            // A blank node takes a single 0 byte; a filled one is written as 1, its node type and
            // its body. Blanks must be written too, since a node's position in the list is its
            // index in the tree.
            in.u8(nodo ? 1 : 0);
            if (!nodo) continue;
            // The variant's order supplies the wire number, so the leaf alternative must stay
            // first and the parent second to match leggi_albero.
            in.u8(static_cast<std::uint8_t>(nodo->index() + 1));
            std::visit([&](const auto& n) { n.scrivi(in); }, *nodo);
        }
    });
}

RatchetTree leggi_albero(Reader& r) {
    Reader in = r.vector_reader();
    RatchetTree albero;
    while (!in.empty()) {
        // A tree of n leaves has 2n - 1 nodes, for example 7 for 4 leaves, so the bound for lists
        // does not fit here.
        if (albero.size() >= 2 * elementi_massimi - 1) throw ErroreCodifica("albero MLS troppo largo");
        if (!presente(in)) {
            albero.emplace_back();
            continue;
        }
        auto tipo = in.u8();
        if (tipo == 1) albero.emplace_back(Nodo(LeafNode::leggi(in)));
        else if (tipo == 2) albero.emplace_back(Nodo(ParentNode::leggi(in)));
        else sconosciuto("node_type");
    }
    return albero;
}

void HpkeCiphertextMls::scrivi(Writer& w) const {
    w.vector(kem_output);
    w.vector(ciphertext);
}

HpkeCiphertextMls HpkeCiphertextMls::leggi(Reader& r) {
    HpkeCiphertextMls c;
    c.kem_output = r.vector();
    c.ciphertext = r.vector();
    return c;
}

void UpdatePathNode::scrivi(Writer& w) const {
    w.vector(encryption_key);
    // The ciphertexts have no recipient written beside them, so their order carries meaning and
    // must be preserved.
    scrivi_lista(w, encrypted_path_secret);
}

UpdatePathNode UpdatePathNode::leggi(Reader& r) {
    UpdatePathNode n;
    n.encryption_key = r.vector();
    n.encrypted_path_secret = leggi_lista<HpkeCiphertextMls>(r);
    return n;
}

void UpdatePath::scrivi(Writer& w) const {
    leaf_node.scrivi(w);
    scrivi_lista(w, nodes);
}

UpdatePath UpdatePath::leggi(Reader& r) {
    UpdatePath p;
    p.leaf_node = LeafNode::leggi(r);
    p.nodes = leggi_lista<UpdatePathNode>(r);
    return p;
}

void PreSharedKeyID::scrivi(Writer& w) const {
    w.u8(static_cast<std::uint8_t>(psktype));
    // An external PSK is named by its id; a resumption PSK by usage, group and epoch. The nonce
    // follows in both cases.
    if (psktype == TipoPsk::external) {
        w.vector(psk_id);
    } else {
        w.u8(usage);
        w.vector(psk_group_id);
        w.u64(psk_epoch);
    }
    w.vector(psk_nonce);
}

PreSharedKeyID PreSharedKeyID::leggi(Reader& r) {
    PreSharedKeyID p;
    auto tipo = r.u8();
    // Type 1 leaves psktype at its default, which must be external for scrivi to choose the same
    // branch again.
    if (tipo == 1) {
        p.psk_id = r.vector();
    } else if (tipo == 2) {
        p.psktype = TipoPsk::resumption;
        p.usage = r.u8();
        p.psk_group_id = r.vector();
        p.psk_epoch = r.u64();
    } else {
        sconosciuto("psktype");
    }
    p.psk_nonce = r.vector();
    return p;
}

void Proposal::scrivi(Writer& w) const {
    // The type is written apart from the body so that scrivi_corpo can also serve where the type
    // is not wanted; leggi and leggi_corpo are split the same way.
    w.u16(tipo());
    scrivi_corpo(w);
}

void Proposal::scrivi_corpo(Writer& w) const {
    std::visit(
        [&](const auto& p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, Add>) {
                p.key_package.scrivi(w);
            } else if constexpr (std::is_same_v<T, Update>) {
                p.leaf_node.scrivi(w);
            } else if constexpr (std::is_same_v<T, Remove>) {
                w.u32(p.removed);
            } else if constexpr (std::is_same_v<T, PreSharedKey>) {
                p.psk.scrivi(w);
            } else if constexpr (std::is_same_v<T, ReInit>) {
                w.vector(p.group_id);
                w.u16(p.version);
                w.u16(p.cipher_suite);
                scrivi_lista(w, p.extensions);
            } else if constexpr (std::is_same_v<T, ExternalInit>) {
                w.vector(p.kem_output);
            } else {
                // Reached by GroupContextExtensions. A new alternative needs its own branch above,
                // or it would end up here and, if it has an `extensions` member, be written as
                // just that list.
                scrivi_lista(w, p.extensions);
            }
        },
        corpo);
}

Proposal Proposal::leggi(Reader& r) {
    std::uint16_t tipo = r.u16();
    return leggi_corpo(r, tipo);
}

// The caller supplies the type, and it must be the one the body was written for: bodies do not
// identify themselves. These numbers must agree with what tipo() returns.
Proposal Proposal::leggi_corpo(Reader& r, std::uint16_t tipo) {
    Proposal p;
    switch (tipo) {
        case 1: p.corpo = Add{KeyPackage::leggi(r)}; break;
        case 2: p.corpo = Update{LeafNode::leggi(r)}; break;
        case 3: p.corpo = Remove{r.u32()}; break;
        case 4: p.corpo = PreSharedKey{PreSharedKeyID::leggi(r)}; break;
        case 5: {
            // Read in the order scrivi_corpo writes: group id, version, suite, extensions.
            ReInit reinit;
            reinit.group_id = r.vector();
            reinit.version = r.u16();
            reinit.cipher_suite = r.u16();
            reinit.extensions = leggi_lista<Extension>(r);
            p.corpo = std::move(reinit);
            break;
        }
        case 6: p.corpo = ExternalInit{r.vector()}; break;
        case 7: p.corpo = GroupContextExtensions{leggi_lista<Extension>(r)}; break;
        default: sconosciuto("proposal_type");
    }
    return p;
}

void ProposalOrRef::scrivi(Writer& w) const {
    // Index 0, the proposal itself, is written as 1, and index 1, the reference, as 2. Reordering
    // the variant would change the wire format.
    w.u8(static_cast<std::uint8_t>(corpo.index() + 1));
    if (const auto* p = proposta()) p->scrivi(w);
    else w.vector(*riferimento());
}

ProposalOrRef ProposalOrRef::leggi(Reader& r) {
    ProposalOrRef p;
    auto tipo = r.u8();
    if (tipo == 1) p.corpo = Scatola<Proposal>(Proposal::leggi(r));
    else if (tipo == 2) p.corpo = r.vector();
    else sconosciuto("proposal_or_ref_type");
    return p;
}

void Commit::scrivi(Writer& w) const {
    scrivi_lista(w, proposals);
    // The flag is needed even without a path, because the reader calls presente before deciding
    // whether to read one.
    w.u8(path ? 1 : 0);
    if (path) path->scrivi(w);
}

Commit Commit::leggi(Reader& r) {
    Commit c;
    c.proposals = leggi_lista<ProposalOrRef>(r);
    if (presente(r)) c.path = UpdatePath::leggi(r);
    return c;
}

void Sender::scrivi(Writer& w) const {
    w.u8(static_cast<std::uint8_t>(sender_type));
    // A member or external sender is followed by a four-byte index; the two new-member kinds end
    // after the type byte.
    if (sender_type == TipoMittente::member || sender_type == TipoMittente::external) w.u32(indice);
}

Sender Sender::leggi(Reader& r) {
    Sender s;
    auto tipo = r.u8();
    if (tipo < 1 || tipo > 4) sconosciuto("sender_type");
    s.sender_type = static_cast<TipoMittente>(tipo);
    // Types 1 and 2 are the ones scrivi gives an index, so this comparison must follow any change
    // to its condition. For 3 and 4 the index keeps its default.
    if (tipo <= 2) s.indice = r.u32();
    return s;
}

void FramedContent::scrivi(Writer& w) const {
    w.vector(group_id);
    w.u64(epoch);
    sender.scrivi(w);
    w.vector(authenticated_data);
    // The content type precedes the body, and the three branches below must agree with it: 1 for
    // application bytes, 2 for a proposal, 3 for a commit.
    w.u8(static_cast<std::uint8_t>(content_type()));
    if (const auto* data = std::get_if<Bytes>(&contenuto)) w.vector(*data);
    else if (const auto* p = std::get_if<Proposal>(&contenuto)) p->scrivi(w);
    else std::get<Commit>(contenuto).scrivi(w);
}

FramedContent FramedContent::leggi(Reader& r) {
    FramedContent c;
    c.group_id = r.vector();
    c.epoch = r.u64();
    c.sender = Sender::leggi(r);
    c.authenticated_data = r.vector();
    switch (r.u8()) {
        case 1: c.contenuto = r.vector(); break;
        case 2: c.contenuto = Proposal::leggi(r); break;
        case 3: c.contenuto = Commit::leggi(r); break;
        default: sconosciuto("content_type");
    }
    return c;
}

// The type is not part of these bytes, so writer and reader must be given the same one. A mismatch
// would drop the confirmation tag or take the following field for it.
void FramedContentAuthData::scrivi(Writer& w, TipoContenuto tipo) const {
    w.vector(signature);
    if (tipo == TipoContenuto::commit) w.vector(confirmation_tag);
}

FramedContentAuthData FramedContentAuthData::leggi(Reader& r, TipoContenuto tipo) {
    FramedContentAuthData a;
    a.signature = r.vector();
    if (tipo == TipoContenuto::commit) a.confirmation_tag = r.vector();
    return a;
}

void PublicMessage::scrivi(Writer& w) const {
    content.scrivi(w);
    auth.scrivi(w, content.content_type());
    // Written for member senders alone, so a reader must know the sender before it can tell
    // whether a tag follows.
    if (content.sender.sender_type == TipoMittente::member) w.vector(membership_tag);
}

PublicMessage PublicMessage::leggi(Reader& r) {
    PublicMessage m;
    m.content = FramedContent::leggi(r);
    // The content has to be decoded first: its type decides whether the signature is followed by a
    // confirmation tag, and its sender whether a membership tag ends the message.
    m.auth = FramedContentAuthData::leggi(r, m.content.content_type());
    if (m.content.sender.sender_type == TipoMittente::member) m.membership_tag = r.vector();
    return m;
}

void PrivateMessage::scrivi(Writer& w) const {
    w.vector(group_id);
    w.u64(epoch);
    w.u8(static_cast<std::uint8_t>(content_type));
    w.vector(authenticated_data);
    w.vector(encrypted_sender_data);
    w.vector(ciphertext);
}

PrivateMessage PrivateMessage::leggi(Reader& r) {
    PrivateMessage m;
    m.group_id = r.vector();
    m.epoch = r.u64();
    auto tipo = r.u8();
    // The content type is readable without decrypting, and is checked here so that the cast yields
    // a known value.
    if (tipo < 1 || tipo > 3) sconosciuto("content_type");
    m.content_type = static_cast<TipoContenuto>(tipo);
    m.authenticated_data = r.vector();
    m.encrypted_sender_data = r.vector();
    m.ciphertext = r.vector();
    return m;
}

void GroupInfo::scrivi(Writer& w) const {
    // Written raw, without a length in front, because GroupContext::leggi reads its fields
    // straight from the same reader and knows where they end.
    w.raw(group_context.serializza());
    scrivi_lista(w, extensions);
    w.vector(confirmation_tag);
    w.u32(signer);
    w.vector(signature);
}

GroupInfo GroupInfo::leggi(Reader& r) {
    GroupInfo g;
    g.group_context = GroupContext::leggi(r);
    g.extensions = leggi_lista<Extension>(r);
    g.confirmation_tag = r.vector();
    g.signer = r.u32();
    g.signature = r.vector();
    return g;
}

void GroupSecrets::scrivi(Writer& w) const {
    w.vector(joiner_secret);
    // Absence is written as 0 and differs from a present but empty path secret, which is 1
    // followed by an empty vector.
    w.u8(path_secret ? 1 : 0);
    if (path_secret) w.vector(*path_secret);
    scrivi_lista(w, psks);
}

GroupSecrets GroupSecrets::leggi(Reader& r) {
    GroupSecrets g;
    g.joiner_secret = r.vector();
    if (presente(r)) g.path_secret = r.vector();
    g.psks = leggi_lista<PreSharedKeyID>(r);
    return g;
}

void EncryptedGroupSecrets::scrivi(Writer& w) const {
    // The reference comes first, so a joiner can find its own entry in a Welcome without
    // decrypting the others.
    w.vector(new_member);
    encrypted_group_secrets.scrivi(w);
}

EncryptedGroupSecrets EncryptedGroupSecrets::leggi(Reader& r) {
    EncryptedGroupSecrets e;
    e.new_member = r.vector();
    e.encrypted_group_secrets = HpkeCiphertextMls::leggi(r);
    return e;
}

void Welcome::scrivi(Writer& w) const {
    w.u16(cipher_suite);
    scrivi_lista(w, secrets);
    // Encrypted once and shared by the new members, while `secrets` holds an entry for each of
    // them.
    w.vector(encrypted_group_info);
}

Welcome Welcome::leggi(Reader& r) {
    Welcome wl;
    wl.cipher_suite = r.u16();
    wl.secrets = leggi_lista<EncryptedGroupSecrets>(r);
    wl.encrypted_group_info = r.vector();
    return wl;
}

void MLSMessage::scrivi(Writer& w) const {
    // The version and wire format are written here and not by the bodies, though some bodies
    // repeat a version of their own, as KeyPackage and GroupInfo do.
    w.u16(versione_mls10);
    w.u16(static_cast<std::uint16_t>(wire_format()));
    std::visit([&](const auto& m) { m.scrivi(w); }, corpo);
}

MLSMessage MLSMessage::leggi(Reader& r) {
    // Checked before the wire format is read, since another version could give the following bytes
    // a different meaning.
    if (r.u16() != versione_mls10) throw ErroreCodifica("versione MLS non supportata");
    MLSMessage m;
    // These numbers must match wire_format(). Bytes after the body stay in `r`, so a caller
    // expecting exactly one message has to check for the end itself.
    switch (r.u16()) {
        case 1: m.corpo = PublicMessage::leggi(r); break;
        case 2: m.corpo = PrivateMessage::leggi(r); break;
        case 3: m.corpo = Welcome::leggi(r); break;
        case 4: m.corpo = GroupInfo::leggi(r); break;
        case 5: m.corpo = KeyPackage::leggi(r); break;
        default: sconosciuto("wire_format");
    }
    return m;
}

}  // namespace mls
