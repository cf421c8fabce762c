/*
 * Holds one member's state of an MLS group and moves it from epoch to epoch. A Gruppo is created,
 * joined through a Welcome or loaded from a record. Our own commit is prepared as a complete
 * second Gruppo in sospeso_, put in place later by applica_in_sospeso; messages from others go
 * through elabora, which returns application data, stores proposals or applies commits. Both
 * directions share the proposal checks and the key schedule. Tree, transcript, context and secrets
 * must be computed in that order, since the later ones depend on the earlier.
 */
#include "mls/gruppo.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "cripto/aead.h"
#include "cripto/compare.h"
#include "cripto/curve25519.h"
#include "cripto/hash.h"
#include "mls/labels.h"
#include "mls/psk.h"

namespace mls {

namespace {

// The input used in the key schedule where there is no real secret: no path, no pre-shared key, or
// the first epoch.
Bytes zeri() { return Bytes(hash_size, 0); }

// Folds the confirmation tag into the transcript. The result is where aggiorna_trascrizioni starts
// for the next commit, so members who disagree here can no longer follow the same epochs.
Bytes interim_da(const Bytes& confermata, const Bytes& tag) {
    Writer w;
    w.raw(confermata);
    w.vector(tag);
    return cripto::sha256(w.bytes());
}

// Any failure below the group's surface becomes an ErroreGruppo with its text.
template <class F>
auto come_errore_gruppo(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const ErroreGruppo&) {
        // Passed on as it is. Other exceptions keep only their text, so callers of the wrapped
        // methods have one type to catch.
        throw;
    } catch (const std::exception& e) {
        throw ErroreGruppo(e.what());
    }
}

// The outcome of a proposal list on a copy of the tree. The group itself is unchanged until the
// caller adopts it, so a commit refused later needs no undoing.
struct Applicato {
    Albero albero;
    std::vector<std::pair<LeafIndex, KeyPackage>> nuovi;
    std::vector<LeafIndex> aggiornate;  // leaves an Update replaced
    bool io_rimosso = false;
    bool serve_percorso = false;  // updates, removes, extensions, or no proposal at all
    std::vector<PskNota> psk;
    std::optional<Bytes> estensioni;  // new group context extensions, serialised
};

using Proposte = std::vector<std::pair<Proposal, LeafIndex>>;  // each with its proposer

std::set<LeafIndex> indici(const std::vector<std::pair<LeafIndex, KeyPackage>>& nuovi) {
    std::set<LeafIndex> out;
    for (const auto& n : nuovi) out.insert(n.first);
    return out;
}

// Holds references to the context and the authentication, and its callback captures the group by
// reference. It is meant to live within one call and must not be stored.
struct Regole {
    const GroupContext& contesto;
    std::uint64_t adesso_s;
    const Autenticazione& as;
    std::function<std::optional<Bytes>(const PreSharedKeyID&)> psk;
};

// RFC 9420, 12.2: the whole list is checked before anything of it is applied; then in
// 12.3's order: extensions, updates, removes, adds, PSKs. ReInit and ExternalInit are
// refused (this profile never reinitialises and takes no external joins).
Applicato applica_proposte(const Albero& prima, const Proposte& proposte, LeafIndex mittente, LeafIndex io,
                           const Regole& regole) {
    const Bytes& group_id = regole.contesto.group_id;
    // An Update and a Remove of the same leaf, or two of either, are refused through this set. It
    // also exempts these leaves from the membership check further down.
    std::set<LeafIndex> toccate;  // leaves an Update or Remove names
    std::set<Bytes> psk_viste;
    std::vector<std::string_view> firme_nuove;
    int estensioni = 0;
    // An empty commit needs a path, since refreshing keys is all it does. Below, Update, Remove
    // and extension changes also require one; Add and PreSharedKey alone do not.
    bool serve_percorso = proposte.empty();
    for (const auto& [p, chi] : proposte) {
        switch (p.tipo()) {
            case 1: {  // Add
                const KeyPackage& kp = std::get<Add>(p.corpo).key_package;
                try {
                    valida_key_package(kp, regole.adesso_s);
                } catch (const ErroreKeyPackage& e) {
                    throw ErroreGruppo(e.what());
                }
                if (!regole.as.credenziale_valida(kp.leaf_node.credential, kp.leaf_node.signature_key))
                    throw ErroreGruppo("credenziale del nuovo membro non valida");
                // Only a view is stored. It points into the key package inside proposte, which
                // must stay unmodified while the list is in use.
                firme_nuove.push_back(vista(kp.leaf_node.signature_key));
                break;
            }
            case 2: {  // Update
                const LeafNode& foglia = std::get<Update>(p.corpo).leaf_node;
                const LeafNode* attuale = prima.foglia(chi);
                // The committer replaces its own leaf through the path, so an Update from it is
                // refused. An inline Update fails here as well, because inline proposals are
                // attributed to the committer.
                if (chi == mittente || chi == io) throw ErroreGruppo("aggiornamento non ammesso");
                if (!attuale) throw ErroreGruppo("aggiornamento di un membro inesistente");
                if (!toccate.insert(chi).second) throw ErroreGruppo("più modifiche della stessa foglia");
                valida_foglia(foglia, OrigineFoglia::update, group_id, chi, std::nullopt, regole.as);
                // An Update has to bring a new encryption key; with the old one, whoever held the
                // old private key could still read what is encrypted to this leaf.
                if (foglia.encryption_key == attuale->encryption_key)
                    throw ErroreGruppo("aggiornamento con la stessa chiave di cifratura");
                if (!regole.as.successore_valido(*attuale, foglia))
                    throw ErroreGruppo("l'aggiornamento cambia l'identità del membro");
                serve_percorso = true;
                break;
            }
            case 3: {  // Remove
                LeafIndex via = std::get<Remove>(p.corpo).removed;
                if (via == mittente) throw ErroreGruppo("chi fa il commit non può rimuovere sé stesso");
                if (!prima.foglia(via)) throw ErroreGruppo("rimozione di un membro inesistente");
                if (!toccate.insert(via).second) throw ErroreGruppo("più modifiche della stessa foglia");
                serve_percorso = true;
                break;
            }
            case 4: {  // PreSharedKey
                const PreSharedKeyID& id = std::get<PreSharedKey>(p.corpo).psk;
                if (id.psk_nonce.size() != hash_size) throw ErroreGruppo("nonce della chiave precondivisa non valido");
                if (id.psktype == TipoPsk::resumption && id.usage != 1)
                    throw ErroreGruppo("chiave precondivisa di ripresa non ammessa");
                Bytes chiave = codifica(id);
                // Cuts the nonce and its length prefix off the end of the encoded id; a 32-byte
                // nonce has a one-byte prefix, so 33 bytes go. The same key listed twice under
                // different nonces therefore counts as repeated. The nonce size check above keeps
                // this subtraction correct.
                chiave.resize(chiave.size() - id.psk_nonce.size() - 1);  // the id without its nonce
                if (!psk_viste.insert(std::move(chiave)).second) throw ErroreGruppo("chiave precondivisa ripetuta");
                break;
            }
            case 7:
                if (++estensioni > 1) throw ErroreGruppo("più proposte di estensioni nello stesso commit");
                serve_percorso = true;
                break;
            default: throw ErroreGruppo("proposta non supportata");
        }
    }
    // One client added twice, or an Add of someone already in the group (unless this
    // commit removes them).
    if (ripetuti(firme_nuove)) throw ErroreGruppo("lo stesso membro aggiunto due volte");
    // The binary search needs firme_nuove sorted and relies on the ripetuti call above for that.
    // Leaves in toccate are skipped: removing leaf 3 and adding a key package with the same
    // signature key passes. For an updated leaf, the clash is looked for later, in
    // chiavi_nuove_uniche.
    if (!firme_nuove.empty())
        for (LeafIndex i = 0; i < prima.foglie(); ++i)
            if (const LeafNode* leaf = prima.foglia(i);
                leaf && !toccate.count(i) &&
                std::binary_search(firme_nuove.begin(), firme_nuove.end(), vista(leaf->signature_key)))
                throw ErroreGruppo("membro già presente nel gruppo");

    Applicato out{prima, {}, {}, false, serve_percorso, {}, std::nullopt};
    // Calls f for the proposals of one type, in list order. The sequence of calls below is what
    // fixes the order of application, whatever order the commit lists them in.
    auto di_tipo = [&](std::uint16_t tipo, auto&& f) {
        for (const auto& [p, chi] : proposte)
            if (p.tipo() == tipo) f(p, chi);
    };
    di_tipo(7, [&](const Proposal& p, LeafIndex) {
        Writer w;
        for (const auto& e : std::get<GroupContextExtensions>(p.corpo).extensions) e.scrivi(w);
        out.estensioni = w.take();
        EstensioniGruppo::leggi(*out.estensioni);  // each supported, each once
    });
    di_tipo(2, [&](const Proposal& p, LeafIndex chi) {
        out.albero.aggiorna(chi, std::get<Update>(p.corpo).leaf_node);
        out.aggiornate.push_back(chi);
    });
    di_tipo(3, [&](const Proposal& p, LeafIndex) {
        LeafIndex via = std::get<Remove>(p.corpo).removed;
        // Our own removal is only noted and then applied like the others, so the caller can still
        // check the resulting tree.
        if (via == io) out.io_rimosso = true;
        out.albero.rimuovi(via);
    });
    di_tipo(1, [&](const Proposal& p, LeafIndex) {
        const KeyPackage& kp = std::get<Add>(p.corpo).key_package;
        // Runs after the Removes, so that a leaf they emptied is free for a newcomer. The index is
        // recorded because it is known only once the leaf has been placed.
        out.nuovi.emplace_back(out.albero.aggiungi(kp.leaf_node), kp);
    });
    di_tipo(4, [&](const Proposal& p, LeafIndex) {
        const PreSharedKeyID& id = std::get<PreSharedKey>(p.corpo).psk;
        auto valore = regole.psk(id);
        // Without its value the new epoch's secrets cannot be computed, so an unknown key fails
        // the whole commit. The values stay in list order for psk_secret.
        if (!valore) throw ErroreGruppo("chiave precondivisa sconosciuta");
        out.psk.push_back({id, std::move(*valore)});
    });
    return out;
}

// RFC 9420, 12.4.2: the committer's new leaf, a valid successor of its current one.
void valida_foglia_percorso(const Albero& albero, LeafIndex mittente, const UpdatePath& percorso, const Regole& regole) {
    // The tree passed in already has the proposals applied. The committer's leaf there is still
    // its current one, since applica_proposte refuses both an Update and a Remove of it.
    const LeafNode* attuale = albero.foglia(mittente);
    if (!attuale) throw ErroreGruppo("mittente del percorso inesistente");
    const LeafNode& nuova = percorso.leaf_node;
    valida_foglia(nuova, OrigineFoglia::commit, regole.contesto.group_id, mittente, std::nullopt, regole.as);
    if (!regole.as.successore_valido(*attuale, nuova)) throw ErroreGruppo("il percorso cambia l'identità del membro");
    // Each path key is tested here, before the path is merged into the tree and the keys become
    // ones that others encrypt to.
    for (const auto& nodo : percorso.nodes)
        if (cripto::x25519_public_unusable(nodo.encryption_key)) throw ErroreGruppo("chiave del percorso non valida");
}

// The keys a commit brings (Add and Update leaves, the path) against each other and every
// node of the tree with the proposals applied: path keys may not repeat any key there
// (RFC 9420, 12.4.2), leaf keys must stay unique among members (7.3). The rest of the
// tree was checked when it entered, so this is all a commit can break.
void chiavi_nuove_uniche(const Albero& albero, const Applicato& a, LeafIndex mittente, const UpdatePath* percorso) {
    // Leaves whose keys came with this commit. Their keys go into the two lists, and the walk over
    // the tree skips them because they would match themselves.
    std::set<LeafIndex> nuove = indici(a.nuovi);
    nuove.insert(a.aggiornate.begin(), a.aggiornate.end());
    std::vector<std::string_view> cifratura, firma;
    for (LeafIndex l : nuove) {
        cifratura.push_back(vista(albero.foglia(l)->encryption_key));
        firma.push_back(vista(albero.foglia(l)->signature_key));
    }
    if (percorso) {
        cifratura.push_back(vista(percorso->leaf_node.encryption_key));
        for (const auto& nodo : percorso->nodes) cifratura.push_back(vista(nodo.encryption_key));
        firma.push_back(vista(percorso->leaf_node.signature_key));
    }
    // Besides finding repeats, these calls are what the binary searches below rely on to have both
    // lists sorted, so they must come first.
    if (ripetuti(cifratura)) throw ErroreGruppo("chiave di cifratura ripetuta nel commit");
    if (ripetuti(firma)) throw ErroreGruppo("chiave di firma ripetuta nel commit");
    auto presente = [](const std::vector<std::string_view>& v, const Bytes& k) {
        return std::binary_search(v.begin(), v.end(), vista(k));
    };
    for (NodeIndex i = 0; i < albero.nodi(); ++i) {
        // Even node indices are leaves, with leaf l at node 2l: node 6 is leaf 3. Blank nodes have
        // no key to compare.
        if (!albero.nodo(i) || (i % 2 == 0 && nuove.count(i / 2))) continue;
        const Nodo& n = *albero.nodo(i);
        // The committer's leaf gets no exemption here: its old encryption key is still in the
        // tree, so a path that repeats it is refused. Only the signature key may be kept, in the
        // check that follows.
        if (presente(cifratura, chiave_cifratura(n)))
            throw ErroreGruppo(percorso ? "chiave del percorso già nell'albero" : "chiave di cifratura già nell'albero");
        // The committer's own leaf may keep its signature key.
        if (const auto* leaf = std::get_if<LeafNode>(&n); leaf && !(percorso && i / 2 == mittente) &&
                                                         presente(firma, leaf->signature_key))
            throw ErroreGruppo("chiave di firma già nell'albero");
    }
}

GroupContext contesto_successivo(const GroupContext& attuale, const Albero& albero, Bytes confermata,
                                 const std::optional<Bytes>& estensioni) {
    // Group id and suite carry over from the current context. The tree must already be final, path
    // included, because its hash is taken here and goes into the new epoch's key schedule.
    GroupContext c = attuale;
    c.epoch += 1;
    c.tree_hash = albero.hash_albero();
    c.confirmed_transcript_hash = std::move(confermata);
    if (estensioni) c.extensions = *estensioni;
    return c;
}

}  // namespace

// Written out because sospeso_ is a unique_ptr and needs a deep copy. A field added to the class
// has to be added here too, or copies, including the next epoch built by crea_commit_verificato,
// would silently hold its default value.
Gruppo::Gruppo(const Gruppo& o)
    : politica_(o.politica_), contesto_(o.contesto_), interim_(o.interim_), albero_(o.albero_), io_(o.io_), firmatario_welcome_(o.firmatario_welcome_),
      firma_seed_(o.firma_seed_), chiavi_(o.chiavi_), init_secret_(o.init_secret_),
      sender_data_secret_(o.sender_data_secret_), exporter_secret_(o.exporter_secret_),
      membership_key_(o.membership_key_), epoch_authenticator_(o.epoch_authenticator_), resumption_psk_(o.resumption_psk_),
      proposte_(o.proposte_),
      psk_esterne_(o.psk_esterne_), segreti_(o.segreti_), passate_(o.passate_),
      sospeso_(o.sospeso_ ? std::make_unique<Gruppo>(*o.sospeso_) : nullptr) {}

Gruppo& Gruppo::operator=(const Gruppo& o) {
    // The copy is finished before anything is overwritten, so an exception while copying leaves
    // this group as it was. The temporary then goes to the move assignment.
    if (this != &o) *this = Gruppo(o);
    return *this;
}

Gruppo::~Gruppo() = default;

Gruppo::ChiaviFirma Gruppo::chiavi_firma(const Albero& albero) {
    // One entry per leaf, at the leaf's own index. Blank leaves and keys that are not 32 bytes
    // long stay empty, and apri then reports such a sender as unknown. Past epochs keep this table
    // instead of a whole tree.
    ChiaviFirma out(albero.foglie());
    for (LeafIndex i = 0; i < albero.foglie(); ++i)
        if (const LeafNode* leaf = albero.foglia(i); leaf && leaf->signature_key.size() == 32) {
            out[i].emplace();
            std::copy(leaf->signature_key.begin(), leaf->signature_key.end(), out[i]->begin());
        }
    return out;
}

const Autenticazione& Gruppo::as() const {
    return politica_.autenticazione ? *politica_.autenticazione : *autenticazione_predefinita();
}

// Call this last: contesto_ and albero_ must already belong to the new epoch, since the secret
// tree takes its size from one and the interim hash reads the other. Stored proposals are dropped
// because a commit can refer only to proposals of its own epoch.
void Gruppo::nuova_epoca(const SegretiEpoca& s, Bytes confirmation_tag) {
    init_secret_ = s.init_secret;
    sender_data_secret_ = s.sender_data_secret;
    exporter_secret_ = s.exporter_secret;
    membership_key_ = s.membership_key;
    epoch_authenticator_ = s.epoch_authenticator;
    resumption_psk_ = s.resumption_psk;
    proposte_.clear();
    segreti_.emplace(s.encryption_secret, albero_.foglie(), politica_.limiti);
    interim_ = interim_da(contesto_.confirmed_transcript_hash, confirmation_tag);
}

Gruppo Gruppo::crea(Bytes group_id, const Credential& credenziale, cripto::ByteView signature_seed, Politica politica,
                    cripto::RandomSource& casuale) {
    return come_errore_gruppo([&] {
        // The lifetime spans the full range of values, so the creator's leaf has no expiry to
        // renew.
        auto mio = crea_key_package(credenziale, signature_seed, {0, UINT64_MAX}, casuale);
        Gruppo g;
        g.politica_ = std::move(politica);
        if (!g.as().credenziale_valida(credenziale, mio.kp.leaf_node.signature_key))
            throw ErroreGruppo("credenziale non valida");
        // With a single leaf, node 0 is leaf 0, which is why our private key is stored under node
        // 0 below.
        RatchetTree nodi(1);
        nodi[0] = Nodo(mio.kp.leaf_node);
        g.albero_ = Albero::da_nodi(std::move(nodi));
        g.io_ = 0;
        g.firma_seed_ = Bytes(signature_seed.begin(), signature_seed.end());
        g.chiavi_[0] = mio.encryption_priv;
        g.contesto_.group_id = std::move(group_id);
        g.contesto_.epoch = 0;
        g.contesto_.tree_hash = g.albero_.hash_albero();
        // Epoch 0 has no predecessor, so a random value takes the place of the previous init
        // secret, and the commit and PSK inputs are zero. The context must be complete by now,
        // tree hash included, because it is an input as well.
        SegretiEpoca s = programma_chiavi(casuale.bytes(hash_size), zeri(), zeri(), g.contesto_);
        g.nuova_epoca(s, tag_conferma(s.confirmation_key, g.contesto_.confirmed_transcript_hash));
        return g;
    });
}

std::vector<Membro> Gruppo::membri() const {
    std::vector<Membro> out;
    // Blank leaves are left out, so a position in the result is not a leaf index. Use the index
    // stored in the entry, for example when choosing whom to remove.
    for (LeafIndex i = 0; i < albero_.foglie(); ++i)
        if (const LeafNode* leaf = albero_.foglia(i)) out.push_back({i, leaf->credential, leaf->signature_key, leaf->encryption_key});
    return out;
}

Bytes Gruppo::esporta(std::string_view label, cripto::ByteView context, std::uint16_t length) const {
    return mls::esporta(exporter_secret_, label, context, length);
}

CommitCreato Gruppo::crea_commit(const std::vector<KeyPackage>& aggiunte, const std::vector<LeafIndex>& rimozioni,
                                 std::uint64_t adesso_s, cripto::RandomSource& casuale) {
    // The pending commit has to be applied or discarded first: a second one would start from the
    // same epoch, and only one of them could be applied.
    if (sospeso_) throw ErroreGruppo("c'è già un commit in sospeso");
    return come_errore_gruppo([&] { return crea_commit_verificato(aggiunte, rimozioni, adesso_s, casuale); });
}

CommitCreato Gruppo::crea_commit_verificato(const std::vector<KeyPackage>& aggiunte,
                                            const std::vector<LeafIndex>& rimozioni, std::uint64_t adesso_s,
                                            cripto::RandomSource& casuale) {
    Commit commit;
    for (LeafIndex r : rimozioni) commit.proposals.push_back({Scatola<Proposal>(Proposal{Remove{r}})});
    for (const auto& kp : aggiunte) commit.proposals.push_back({Scatola<Proposal>(Proposal{Add{kp}})});
    Proposte proposte;
    // Copied out with ourselves as proposer before commit is moved into the message further down.
    for (const auto& p : commit.proposals) proposte.emplace_back(*p.proposta(), io_);
    Regole regole{contesto_, adesso_s, as(), [&](const PreSharedKeyID& id) { return trova_psk(id); }};
    // We are both committer and self here, so a request to remove our own leaf is refused like one
    // from anybody else.
    Applicato a = applica_proposte(albero_, proposte, io_, io_, regole);
    if (a.albero.foglie() > politica_.foglie_massime) throw ErroreGruppo("gruppo al numero massimo di membri");
    chiavi_nuove_uniche(a.albero, a, io_, nullptr);  // our own path keys are fresh
    valida_capacita(a.albero, EstensioniGruppo::leggi(contesto_.extensions));

    // The update path over the tree with the proposals applied; new members are not
    // among the recipients (they get the path secret in the Welcome).
    auto provvisorio = [&](const Albero& albero) {
        // The context that path secrets are encrypted under: next epoch and new tree hash, but
        // still the old transcript hash, because the new one covers the commit and the commit is
        // not complete without its path. elabora_commit must build the same bytes or decryption
        // fails.
        GroupContext c = contesto_;
        c.epoch += 1;
        c.tree_hash = albero.hash_albero();
        return c.serializza();
    };
    // Works on a.albero, which becomes the next epoch's tree below, and takes our current leaf
    // from the unchanged albero_. The result holds the public path, the private keys, the path
    // secrets and the commit secret.
    PercorsoCreato percorso = crea_percorso(a.albero, io_, *albero_.foglia(io_), firma_seed_, contesto_.group_id,
                                            indici(a.nuovi), provvisorio, casuale);
    commit.path = percorso.percorso;

    AuthenticatedContent contenuto;
    contenuto.wire_format = FormatoMessaggio::private_message;
    contenuto.content.group_id = contesto_.group_id;
    contenuto.content.epoch = contesto_.epoch;
    contenuto.content.sender = {TipoMittente::member, io_};
    contenuto.content.contenuto = std::move(commit);
    // The steps from here depend on each other: the signature goes into the transcript hash, that
    // hash into the context, the context into the key schedule, and the schedule yields the
    // confirmation tag. The signature uses the current context, since receivers check it before
    // they move on.
    contenuto.auth.signature = firma_contenuto(firma_seed_, contenuto.wire_format, contenuto.content, contesto_);

    // The next epoch is built in a copy, so tree, context and secrets of the live group stay
    // usable until applica_in_sospeso. In that interval cifra still encrypts for the old epoch.
    auto dopo = std::make_unique<Gruppo>(*this);
    dopo->sospeso_.reset();
    dopo->albero_ = a.albero;
    Trascrizioni t = aggiorna_trascrizioni(interim_, contenuto);
    dopo->contesto_ = contesto_successivo(contesto_, dopo->albero_, t.confermata, std::nullopt);
    SegretiEpoca s = programma_chiavi(init_secret_, percorso.commit_secret, zeri(), dopo->contesto_);
    contenuto.auth.confirmation_tag = tag_conferma(s.confirmation_key, dopo->contesto_.confirmed_transcript_hash);
    // Replaced outright rather than merged: our path runs from our leaf to the root, so the older
    // private keys are superseded.
    dopo->chiavi_ = percorso.chiavi;

    // Encrypted before the epoch is kept as a past one: the handshake key it used is gone
    // from the kept copy as well.
    CommitCreato out;
    // Takes a key from the live group's handshake ratchet, not the copy's. Discarding the commit
    // afterwards does not give that generation back.
    out.commit.corpo = proteggi_privato(contenuto, *segreti_, sender_data_secret_, politica_.blocco_padding, casuale);
    // Newest first, with the oldest dropped from the back. If the policy keeps no past epochs, the
    // entry just added goes too, and late messages can no longer be opened. This must precede
    // nuova_epoca, which replaces the copy's resumption secret and ratchets.
    dopo->passate_.push_front(
        {contesto_.epoch, *segreti_, sender_data_secret_, contesto_, chiavi_firma(albero_), resumption_psk_});
    while (dopo->passate_.size() > politica_.epoche_passate) dopo->passate_.pop_back();
    dopo->nuova_epoca(s, contenuto.auth.confirmation_tag);

    // Only new members need a Welcome. It carries the whole tree as an extension, so
    // entra_verificato can work without a tree from elsewhere.
    if (!a.nuovi.empty()) {
        GroupInfo info;
        info.group_context = dopo->contesto_;
        Writer albero_esteso;
        scrivi_albero(albero_esteso, dopo->albero_.nodi_troncati());
        info.extensions.push_back({estensione_ratchet_tree, albero_esteso.take()});
        info.confirmation_tag = contenuto.auth.confirmation_tag;
        info.signer = io_;
        // Signs after the context, extensions, tag and signer are all set; a field changed after
        // this line would make the joiner refuse the Welcome.
        firma_group_info(info, firma_seed_);
        Welcome welcome;
        welcome.encrypted_group_info =
            cripto::aes_gcm_seal(chiave_welcome(s.welcome_secret), nonce_welcome(s.welcome_secret), {}, codifica(info));
        // The HPKE context over the encrypted GroupInfo is the same for every new member.
        const auto etichetta = prepara_etichetta("Welcome", welcome.encrypted_group_info);
        auto filtrato = percorso_filtrato(dopo->albero_, io_);
        for (const auto& [foglia, kp] : a.nuovi) {
            GroupSecrets gs;
            gs.joiner_secret = s.joiner_secret;
            // Picks the lowest path node above both us and the newcomer, from which the newcomer
            // derives the rest up to the root. With four leaves, us at leaf 0 and the newcomer at
            // leaf 3 (node 6): node 1 covers nodes 0 to 2 and does not match, node 3 covers 0 to 6
            // and does.
            for (NodeIndex p : filtrato)
                if (nel_sottoalbero(p, nodo_di_foglia(foglia))) {
                    gs.path_secret = percorso.segreti.at(p);
                    break;
                }
            // Encrypted to the one-time init key of this key package. The reference stored beside
            // it lets the recipient find its own entry among several.
            auto c = encrypt_with_label(etichetta, kp.init_key, codifica(gs), casuale);
            welcome.secrets.push_back({riferimento_key_package(kp), {std::move(c.kem_output), std::move(c.ciphertext)}});
        }
        out.welcome = MLSMessage{std::move(welcome)};
    }
    // Stored last, so an exception anywhere above leaves no pending commit behind.
    sospeso_ = std::move(dopo);
    return out;
}

void Gruppo::applica_in_sospeso() {
    if (!sospeso_) throw ErroreGruppo("nessun commit in sospeso");
    // Moved into a local first: sospeso_ belongs to the object being overwritten, so assigning
    // from it directly would replace the owner of the source while it is still being read. The
    // prepared group has no pending commit itself, so none remains afterwards.
    Gruppo prossimo = std::move(*sospeso_);
    *this = std::move(prossimo);
}

void Gruppo::scarta_in_sospeso() { sospeso_.reset(); }

void Gruppo::salta_invio(std::uint32_t n) {
    // Advances only our own application ratchet, in the current epoch. Handshake messages and past
    // epochs are unaffected.
    if (segreti_) segreti_->salta(io_, TipoChiave::applicazione, n);
}

void Gruppo::accetta_distanza(std::uint32_t n) {
    // The limit can only grow: with 1000 in force, a call with 500 leaves the policy at 1000. The
    // policy value serves the trees of later epochs, the second call the tree already in use.
    politica_.limiti.distanza_massima = std::max(politica_.limiti.distanza_massima, n);
    if (segreti_) segreti_->accetta_distanza(n);
}

MLSMessage Gruppo::cifra(cripto::ByteView dati, cripto::RandomSource& casuale) {
    return come_errore_gruppo([&] {
        AuthenticatedContent a;
        a.wire_format = FormatoMessaggio::private_message;
        a.content.group_id = contesto_.group_id;
        a.content.epoch = contesto_.epoch;
        a.content.sender = {TipoMittente::member, io_};
        a.content.contenuto = Bytes(dati.begin(), dati.end());
        a.auth.signature = firma_contenuto(firma_seed_, a.wire_format, a.content, contesto_);
        // Takes the next key of our application ratchet, so the group's state changes with every
        // message sent although the epoch does not. A record saved earlier no longer reflects the
        // keys already used.
        return MLSMessage{proteggi_privato(a, *segreti_, sender_data_secret_, politica_.blocco_padding, casuale)};
    });
}

// Decrypts and authenticates; the ratchet step stays in the answer until the caller
// keeps the message.
PrivatoAperto Gruppo::apri(const PrivateMessage& m, const SecretTree& segreti, const Bytes& sender_data_secret,
                           const GroupContext& contesto, const Albero* albero, const ChiaviFirma* chiavi) const {
    // The sender is known only after decryption, so the signature can be checked only now. The
    // current epoch passes its tree and a past one its table of signature keys; the index comes
    // from the message, hence the bounds check before the table is read.
    PrivatoAperto aperto = apri_privato_provvisorio(m, segreti, sender_data_secret);
    const AuthenticatedContent& a = aperto.contenuto;
    LeafIndex mittente = a.content.sender.indice;
    cripto::ByteView chiave;
    if (albero && albero->foglia(mittente)) chiave = albero->foglia(mittente)->signature_key;
    if (chiavi && mittente < chiavi->size() && (*chiavi)[mittente]) chiave = *(*chiavi)[mittente];
    if (chiave.empty()) throw ErroreGruppo("mittente sconosciuto");
    if (!firma_valida(chiave, a, contesto, &aperto.codificato)) throw ErroreGruppo("firma del messaggio non valida");
    return aperto;
}

// External PSKs by id; resumption PSKs of this group's current or kept epochs.
std::optional<Bytes> Gruppo::trova_psk(const PreSharedKeyID& id) const {
    if (id.psktype == TipoPsk::external) {
        auto it = psk_esterne_.find(id.psk_id);
        return it == psk_esterne_.end() ? std::nullopt : std::optional<Bytes>(it->second);
    }
    if (id.usage != 1 || id.psk_group_id != contesto_.group_id) return std::nullopt;  // application usage only
    // The current epoch's secret is at hand; older ones exist only as long as passate_ keeps their
    // epoch. For anything else the answer is empty, which makes applica_proposte refuse the
    // commit.
    if (id.psk_epoch == contesto_.epoch) return resumption_psk_;
    for (const auto& p : passate_)
        if (p.epoca == id.psk_epoch) return p.resumption_psk;
    return std::nullopt;
}

Elaborato Gruppo::elabora(const MLSMessage& messaggio, std::uint64_t adesso_s) {
    return come_errore_gruppo([&] { return elabora_verificato(messaggio, adesso_s); });
}

Elaborato Gruppo::elabora_verificato(const MLSMessage& messaggio, std::uint64_t adesso_s) {
    if (const auto* pub = std::get_if<PublicMessage>(&messaggio.corpo)) {
        if (politica_.solo_cifrati) throw ErroreGruppo("il gruppo accetta solo messaggi cifrati");
        if (pub->content.group_id != contesto_.group_id) throw ErroreGruppo("messaggio di un altro gruppo");
        if (pub->content.epoch != contesto_.epoch) throw ErroreGruppo("messaggio di un'altra epoca");
        if (pub->content.sender.sender_type != TipoMittente::member) throw ErroreGruppo("mittente non membro");
        // Checks the membership tag first, and refuses application data sent in the clear, so only
        // a proposal or a commit gets past this line.
        AuthenticatedContent a = apri_pubblico(*pub, membership_key_, contesto_);
        const LeafNode* foglia = albero_.foglia(a.content.sender.indice);
        if (!foglia) throw ErroreGruppo("mittente sconosciuto");
        if (!firma_valida(foglia->signature_key, a, contesto_)) throw ErroreGruppo("firma del messaggio non valida");
        // A public message uses no ratchet key, so there is no step to confirm, and without
        // ready-made bytes the transcript encodes the content itself.
        return elabora_commit(a, nullptr, std::nullopt, adesso_s);
    }
    const auto* m = std::get_if<PrivateMessage>(&messaggio.corpo);
    if (!m) throw ErroreGruppo("messaggio che non appartiene a un gruppo");
    if (m->group_id != contesto_.group_id) throw ErroreGruppo("messaggio di un altro gruppo");

    // Application messages may arrive after the group has moved on, and are opened with the
    // secrets kept for their epoch. Proposals and commits have meaning only in the epoch they were
    // made for and are refused.
    if (m->epoch != contesto_.epoch) {
        if (m->content_type != TipoContenuto::application) throw ErroreGruppo("commit di un'altra epoca");
        for (auto& passata : passate_)
            if (passata.epoca == m->epoch) {
                PrivatoAperto aperto = apri(*m, passata.segreti, passata.sender_data_secret, passata.contesto, nullptr,
                                            &passata.chiavi_firma);
                // Confirmed only after apri has verified the signature, so a forged message cannot
                // use up the key of a genuine one.
                passata.segreti.conferma(std::move(aperto.passo));
                const auto& a = aperto.contenuto;
                return {Elaborato::Tipo::applicazione, a.content.sender.indice, std::get<Bytes>(a.content.contenuto)};
            }
        throw ErroreGruppo("epoca del messaggio non disponibile");
    }

    PrivatoAperto aperto = apri(*m, *segreti_, sender_data_secret_, contesto_, &albero_, nullptr);
    const AuthenticatedContent& a = aperto.contenuto;
    if (a.content.content_type() == TipoContenuto::application) {
        segreti_->conferma(std::move(aperto.passo));
        return {Elaborato::Tipo::applicazione, a.content.sender.indice, std::get<Bytes>(a.content.contenuto)};
    }
    // The step goes along unconfirmed: if the commit is refused, the ratchet has not moved and the
    // same message can be processed again.
    return elabora_commit(a, &aperto.codificato, std::move(aperto.passo), adesso_s);
}

// A proposal is kept for this epoch; a commit moves the group on. `passo` is the ratchet
// step of the message when it came encrypted, kept only if the message is.
Elaborato Gruppo::elabora_commit(const AuthenticatedContent& a, const Bytes* codificato,
                                 std::optional<SecretTree::Passo> passo, std::uint64_t adesso_s) {
    LeafIndex mittente = a.content.sender.indice;
    if (const auto* proposta = std::get_if<Proposal>(&a.content.contenuto)) {
        if (proposte_.size() >= proposte_per_epoca) throw ErroreGruppo("troppe proposte in questa epoca");
        // Keyed by the hash of the whole authenticated content, which is what a commit quotes. The
        // proposal is stored without being judged; applica_proposte checks it when a commit
        // includes it. The limit above bounds what one epoch can accumulate.
        proposte_[ref_hash("MLS 1.0 Proposal Reference", codifica(a))] = {*proposta, mittente};
        if (passo) segreti_->conferma(std::move(*passo));
        return {Elaborato::Tipo::proposta, mittente, {}, false};
    }
    // We hold no encrypted path secret addressed to ourselves; the keys of our own commit are
    // already in sospeso_.
    if (mittente == io_) throw ErroreGruppo("il proprio commit si applica con applica_in_sospeso");
    const Commit& commit = std::get<Commit>(a.content.contenuto);

    Proposte proposte;
    for (const auto& p : commit.proposals) {
        if (const auto* inline_p = p.proposta()) {
            // An inline proposal counts as the committer's, a referenced one as its original
            // sender's. The difference decides which leaf an Update replaces.
            proposte.emplace_back(*inline_p, mittente);
        } else {
            auto it = proposte_.find(*p.riferimento());
            if (it == proposte_.end()) throw ErroreGruppo("proposta sconosciuta nel commit");
            proposte.push_back(it->second);
        }
    }
    Regole regole{contesto_, adesso_s, as(), [&](const PreSharedKeyID& id) { return trova_psk(id); }};
    Applicato ap = applica_proposte(albero_, proposte, mittente, io_, regole);
    if (ap.albero.foglie() > politica_.foglie_massime) throw ErroreGruppo("gruppo al numero massimo di membri");
    if (ap.serve_percorso && !commit.path) throw ErroreGruppo("commit senza percorso");

    // Everything but what needs our keys is checked first, our removal included: a
    // malformed commit must not make us leave a group the others stay in.
    if (commit.path) valida_foglia_percorso(ap.albero, mittente, *commit.path, regole);
    chiavi_nuove_uniche(ap.albero, ap, mittente, commit.path ? &*commit.path : nullptr);
    Albero albero = std::move(ap.albero);
    // The path is merged before the capability check so that the committer's new leaf is judged,
    // not the one it replaces.
    if (commit.path) fondi_percorso(albero, mittente, *commit.path, contesto_.group_id, false);  // leaf checked above
    const Bytes& estensioni = ap.estensioni ? *ap.estensioni : contesto_.extensions;
    valida_capacita(albero, EstensioniGruppo::leggi(estensioni));
    // Once removed we are not among the path's recipients and cannot derive the next epoch. The
    // ratchet step is confirmed, the rest of the group stays at its last epoch, and the caller
    // learns of the removal from the final flag.
    if (ap.io_rimosso) {
        if (passo) segreti_->conferma(std::move(*passo));
        return {Elaborato::Tipo::commit, mittente, {}, true};
    }

    // Must match the context the committer encrypted the path under: next epoch, new tree hash and
    // new extensions, but the transcript hash still the old one.
    GroupContext provvisorio = contesto_;
    provvisorio.epoch += 1;
    provvisorio.extensions = estensioni;
    Bytes commit_secret = zeri();
    ChiaviNodi nuove;
    if (commit.path) {
        provvisorio.tree_hash = albero.hash_albero();
        try {
            // Decrypts with the private keys we hold from the old epoch. New members are named so
            // that they are left out when working out which ciphertext is ours, as the committer
            // left them out when encrypting.
            auto aperto = apri_percorso(albero, mittente, io_, *commit.path, chiavi_, indici(ap.nuovi),
                                        provvisorio.serializza());
            commit_secret = std::move(aperto.commit_secret);
            nuove = std::move(aperto.chiavi);
        } catch (const std::exception& e) {
            throw ErroreGruppo(std::string("percorso non decifrabile: ") + e.what());
        }
    }
    Trascrizioni t = aggiorna_trascrizioni(interim_, a, codificato);
    GroupContext contesto = contesto_successivo(contesto_, albero, t.confermata, ap.estensioni);
    // The old init secret ties the new epoch to the previous one. The tag comparison that follows
    // shows whether we reached the same secrets and transcript as the committer; until it passes,
    // no member of this group has been modified.
    SegretiEpoca s = programma_chiavi(init_secret_, commit_secret, psk_secret(ap.psk), contesto);
    if (!cripto::constant_time_equal(tag_conferma(s.confirmation_key, contesto.confirmed_transcript_hash),
                                     a.auth.confirmation_tag))
        throw ErroreGruppo("tag di conferma non valido");

    // Accepted. The new epoch is built beside the current one and then takes its place,
    // without copying the group: keys of nodes now blank or replaced by the path are
    // gone, the path brought new ones.
    ChiaviNodi chiavi = chiavi_;
    // Drops keys of nodes that went blank or lie beyond a tree that has shrunk. The committer's
    // path nodes are erased next and the new keys inserted after that; in the reverse order the
    // erase would remove keys just received.
    std::erase_if(chiavi, [&](const auto& k) { return k.first >= albero.nodi() || !albero.nodo(k.first); });
    if (commit.path)
        for (NodeIndex p : percorso_diretto(nodo_di_foglia(mittente), albero.foglie())) chiavi.erase(p);
    for (auto& [nodo, chiave] : nuove) chiavi[nodo] = std::move(chiave);
    // The step is confirmed on the copy that is kept as the past epoch, since nuova_epoca replaces
    // segreti_ itself.
    SecretTree passata = *segreti_;
    if (passo) passata.conferma(std::move(*passo));
    // Has to come before the moves below: context, tree and secrets recorded here are still those
    // of the epoch being left.
    passate_.push_front({contesto_.epoch, std::move(passata), sender_data_secret_, contesto_, chiavi_firma(albero_),
                         resumption_psk_});
    while (passate_.size() > politica_.epoche_passate) passate_.pop_back();
    albero_ = std::move(albero);
    chiavi_ = std::move(chiavi);
    contesto_ = std::move(contesto);
    sospeso_.reset();  // a commit of ours for the old epoch can no longer win
    nuova_epoca(s, a.auth.confirmation_tag);
    return {Elaborato::Tipo::commit, mittente, {}, false};
}

Gruppo Gruppo::entra(const Welcome& welcome, const KeyPackagePrivato& mio, cripto::ByteView signature_seed,
                     std::uint64_t adesso_s, Politica politica, const OpzioniIngresso& opzioni) {
    (void)adesso_s;  // leaves already in the group are not refused for their age (see valida_foglia)
    return come_errore_gruppo([&] { return entra_verificato(welcome, mio, signature_seed, politica, opzioni); });
}

Gruppo Gruppo::entra_verificato(const Welcome& welcome, const KeyPackagePrivato& mio, cripto::ByteView signature_seed,
                                const Politica& politica, const OpzioniIngresso& opzioni) {
    // The lookup knows only external keys handed in by the caller. A joiner has no earlier epochs
    // of this group, so a Welcome that requires a resumption key finds no value here.
    WelcomeAperto w = apri_welcome(welcome, mio.kp, mio.init_priv, [&](const PreSharedKeyID& id) -> std::optional<Bytes> {
        if (id.psktype != TipoPsk::external) return std::nullopt;
        auto it = opzioni.psk_esterne.find(id.psk_id);
        return it == opzioni.psk_esterne.end() ? std::nullopt : std::optional<Bytes>(it->second);
    });
    const GroupContext& ctx = w.info.group_context;
    if (ctx.cipher_suite != mio.kp.cipher_suite || ctx.cipher_suite != suite_1)
        throw ErroreGruppo("suite del gruppo diversa da quella del key package");
    const Extension* estensione = nullptr;
    for (const auto& e : w.info.extensions)
        if (e.extension_type == estensione_ratchet_tree) {
            if (estensione) throw ErroreGruppo("albero ripetuto nel Welcome");
            estensione = &e;
        }
    Gruppo g;
    g.politica_ = politica;
    // A tree inside the Welcome takes precedence over one the caller obtained separately. Either
    // way the policy's maximum is passed along, and the tree is checked below against the signed
    // hash.
    if (estensione) {
        g.albero_ = Albero::da_byte(estensione->extension_data, politica.foglie_massime);
    } else if (opzioni.albero) {
        g.albero_ = Albero::da_nodi(*opzioni.albero, politica.foglie_massime);
    } else {
        throw ErroreGruppo("Welcome senza albero");
    }

    // Who signed comes first: nothing else of the tree is walked for an unsigned one.
    const LeafNode* firmatario = g.albero_.foglia(w.info.signer);
    if (!firmatario || !firma_group_info_valida(w.info, firmatario->signature_key))
        throw ErroreGruppo("firma del Welcome non valida");

    // RFC 9420, 12.4.3.1: the integrity of the tree.
    g.albero_.valida_struttura();
    // The context was signed with the GroupInfo, so matching its hash ties this tree, wherever it
    // came from, to the signer.
    if (g.albero_.hash_albero() != ctx.tree_hash) throw ErroreGruppo("albero diverso da quello del gruppo");
    // Each leaf is validated by the source it declares itself, because members may have entered by
    // key package, update or commit.
    for (LeafIndex i = 0; i < g.albero_.foglie(); ++i)
        if (const LeafNode* leaf = g.albero_.foglia(i))
            valida_foglia(*leaf, leaf->leaf_node_source, ctx.group_id, i, std::nullopt, g.as());
    if (!g.albero_.hash_genitori_validi()) throw ErroreGruppo("albero del gruppo non valido");
    valida_capacita(g.albero_, EstensioniGruppo::leggi(ctx.extensions));

    // Our leaf is the one identical to our key package's.
    const Bytes nostra = codifica(mio.kp.leaf_node);
    bool trovato = false;
    // Signature keys are compared first so that only a likely match is encoded in full. The full
    // comparison matters: a leaf with our signature key but another encryption key would be one
    // whose private key we do not hold.
    for (LeafIndex i = 0; i < g.albero_.foglie() && !trovato; ++i)
        if (const LeafNode* leaf = g.albero_.foglia(i); leaf && leaf->signature_key == mio.kp.leaf_node.signature_key &&
                                                         codifica(*leaf) == nostra) {
            g.io_ = i;
            trovato = true;
        }
    if (!trovato) throw ErroreGruppo("il Welcome non contiene questo membro");
    g.firma_seed_ = Bytes(signature_seed.begin(), signature_seed.end());
    g.firmatario_welcome_ = w.info.signer;
    g.chiavi_[nodo_di_foglia(g.io_)] = mio.encryption_priv;
    // Present only if the commit that added us had a path. Without it we start with just our
    // leaf's private key.
    if (w.segreti.path_secret) {
        if (w.segreti.path_secret->size() != hash_size) throw ErroreGruppo("segreto di percorso non valido");
        auto filtrato = percorso_filtrato(g.albero_, w.info.signer);
        std::vector<Bytes> pubbliche;
        for (NodeIndex p : filtrato) pubbliche.push_back(g.albero_.chiave_pubblica(p));
        // The first path node above our leaf is the one whose secret crea_commit_verificato put in
        // the Welcome. Derivation starts at its position in filtrato, so pubbliche must list the
        // same nodes in the same order.
        auto it = std::find_if(filtrato.begin(), filtrato.end(),
                               [&](NodeIndex p) { return nel_sottoalbero(p, nodo_di_foglia(g.io_)); });
        if (it == filtrato.end()) throw ErroreGruppo("segreto di percorso senza nodo comune");
        auto aperto = deriva_da(filtrato, static_cast<std::size_t>(it - filtrato.begin()), *w.segreti.path_secret,
                                pubbliche);
        for (auto& [nodo, chiave] : aperto.chiavi) g.chiavi_[nodo] = std::move(chiave);
    }
    g.contesto_ = ctx;
    g.psk_esterne_ = opzioni.psk_esterne;
    // Comes after tree and context are in place, because nuova_epoca reads both.
    g.nuova_epoca(w.epoca, w.info.confirmation_tag);
    return g;
}

namespace {

// Writes a flag byte per entry and the key only where there is one. Empty entries must be kept,
// since the position in the table is the leaf index.
template <class Chiavi>
void scrivi_contesto_e_chiavi(Writer& w, const GroupContext& c, const Chiavi& chiavi) {
    w.vector(c.serializza());
    w.u32(static_cast<std::uint32_t>(chiavi.size()));
    for (const auto& k : chiavi) {
        w.u8(k ? 1 : 0);
        if (k) w.vector(*k);
    }
}

}  // namespace

// The order of fields is the format: carica_record reads them back in the same sequence with no
// tags between them. The record holds the signature seed, private keys and epoch secrets as plain
// bytes, so it needs the same care as the keys.
Bytes Gruppo::serializza() const {
    Writer w;
    // carica_record accepts only this number, so a change to the fields below needs a new one.
    w.u32(1);  // format of this record
    w.u64(politica_.blocco_padding);
    w.u32(politica_.limiti.fuori_ordine);
    w.u32(politica_.limiti.distanza_massima);
    w.u64(politica_.epoche_passate);
    w.u8(politica_.solo_cifrati ? 1 : 0);
    w.vector(contesto_.serializza());
    w.vector(interim_);
    scrivi_albero(w, albero_.nodi_troncati());
    w.u32(io_);
    w.vector(firma_seed_);
    w.u32(static_cast<std::uint32_t>(chiavi_.size()));
    for (const auto& [nodo, chiave] : chiavi_) {
        w.u32(nodo);
        w.vector(chiave);
    }
    for (const auto* b : {&init_secret_, &sender_data_secret_, &exporter_secret_, &membership_key_,
                          &epoch_authenticator_, &resumption_psk_})
        w.vector(*b);
    segreti_->scrivi(w);
    w.u32(static_cast<std::uint32_t>(passate_.size()));
    for (const auto& p : passate_) {
        w.u64(p.epoca);
        p.segreti.scrivi(w);
        w.vector(p.sender_data_secret);
        scrivi_contesto_e_chiavi(w, p.contesto, p.chiavi_firma);
        w.vector(p.resumption_psk);
    }
    w.u32(static_cast<std::uint32_t>(proposte_.size()));
    for (const auto& [ref, p] : proposte_) {
        w.vector(ref);
        p.first.scrivi(w);
        w.u32(p.second);
    }
    w.u32(static_cast<std::uint32_t>(psk_esterne_.size()));
    for (const auto& [id, valore] : psk_esterne_) {
        w.vector(id);
        w.vector(valore);
    }
    w.u8(sospeso_ ? 1 : 0);
    // A complete record inside a length prefix. The pending group has no pending commit of its
    // own, so the nesting stops at one level.
    if (sospeso_) w.vector(sospeso_->serializza());
    return w.take();
}

namespace {

// A stored record is ours, but a damaged one must fail cleanly, not allocate at will.
std::uint32_t conteggio(Reader& r) {
    // An element takes at least one byte, so a count above the bytes left cannot be genuine: a
    // count of 1000000 with 200 bytes remaining fails here, before the caller's loop starts.
    std::uint32_t n = r.u32();
    if (n > r.remaining()) throw ErroreCodifica("gruppo salvato troncato");
    return n;
}

}  // namespace

Gruppo Gruppo::carica(cripto::ByteView dati, std::shared_ptr<const Autenticazione> as) {
    // The authentication is not part of the record and has to be supplied again on loading; a null
    // pointer selects the default one, see as().
    return come_errore_gruppo([&] { return carica_record(dati, std::move(as), false); });
}

namespace {

GroupContext contesto_salvato(Reader& in) {
    // Kept in a local because the reader only views it. Reading from the separate buffer also lets
    // expect_end prove that the context fills its prefix exactly.
    Bytes data = in.vector();
    Reader c(data);
    GroupContext out = GroupContext::leggi(c);
    c.expect_end();
    return out;
}

}  // namespace

// Reads one record; a pending commit is a record inside it and holds none itself.
Gruppo Gruppo::carica_record(cripto::ByteView dati, std::shared_ptr<const Autenticazione> as, bool sospeso) {
    Reader r(dati);
    if (r.u32() != 1) throw ErroreGruppo("formato del gruppo salvato sconosciuto");
    Gruppo g;
    g.politica_.autenticazione = std::move(as);
    g.politica_.blocco_padding = static_cast<std::size_t>(r.u64());
    g.politica_.limiti.fuori_ordine = r.u32();
    g.politica_.limiti.distanza_massima = r.u32();
    g.politica_.epoche_passate = static_cast<std::size_t>(r.u64());
    g.politica_.solo_cifrati = r.u8() != 0;
    g.contesto_ = contesto_salvato(r);
    g.interim_ = r.vector();
    g.albero_ = Albero::da_nodi(leggi_albero(r));
    g.io_ = r.u32();
    // Other methods dereference our own leaf without asking, crea_commit_verificato among them, so
    // a record without it is refused here.
    if (!g.albero_.foglia(g.io_)) throw ErroreGruppo("gruppo salvato senza la propria foglia");
    g.firma_seed_ = r.vector();
    for (std::uint32_t n = conteggio(r); n > 0; --n) {
        NodeIndex nodo = r.u32();
        g.chiavi_[nodo] = r.vector();
    }
    for (auto* b : {&g.init_secret_, &g.sender_data_secret_, &g.exporter_secret_, &g.membership_key_,
                    &g.epoch_authenticator_, &g.resumption_psk_})
        *b = r.vector();
    g.segreti_ = SecretTree::leggi(r);
    for (std::uint32_t n = conteggio(r); n > 0; --n) {
        std::uint64_t epoca = r.u64();
        SecretTree segreti = SecretTree::leggi(r);
        Bytes sds = r.vector();
        GroupContext c = contesto_salvato(r);
        ChiaviFirma chiavi;
        for (std::uint32_t k = conteggio(r); k > 0; --k) {
            // The entry is added before its flag is read, so a leaf without a key still takes its
            // place and later keys keep their index.
            auto& chiave = chiavi.emplace_back();
            if (r.u8() != 1) continue;
            Bytes letta = r.vector();
            // emplace() creates the fixed-size array, and its size is what the stored key must
            // have; the copy below would otherwise write past the end or leave part of it unset.
            if (letta.size() != chiave.emplace().size()) throw ErroreGruppo("chiave di firma salvata non valida");
            std::copy(letta.begin(), letta.end(), chiave->begin());
        }
        Bytes resumption = r.vector();
        // Appended in the order read, so the newest epoch stays in front, where the trimming of
        // old epochs expects it.
        g.passate_.push_back({epoca, std::move(segreti), std::move(sds), std::move(c), std::move(chiavi),
                              std::move(resumption)});
    }
    for (std::uint32_t n = conteggio(r); n > 0; --n) {
        Bytes ref = r.vector();
        Proposal p = Proposal::leggi(r);
        LeafIndex chi = r.u32();
        g.proposte_[ref] = {std::move(p), chi};
    }
    for (std::uint32_t n = conteggio(r); n > 0; --n) {
        Bytes id = r.vector();
        g.psk_esterne_[id] = r.vector();
    }
    if (r.u8() == 1) {
        if (sospeso) throw ErroreGruppo("commit in sospeso annidato nel gruppo salvato");
        // The temporary bytes live until the call returns, and the fields read from them are owned
        // copies. Passing true makes a further pending commit inside this one an error, which
        // limits the recursion to one level.
        g.sospeso_ = std::make_unique<Gruppo>(carica_record(r.vector(), g.politica_.autenticazione, true));
    }
    r.expect_end();
    return g;
}

}  // namespace mls
