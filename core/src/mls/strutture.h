// The structures of RFC 9420 and their encoding. Every structure writes itself with
// `scrivi` and reads with `leggi`; reading refuses truncation, unknown selectors and
// non-minimal lengths, so a re-encoded message is byte-identical to what was read.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "mls/codec.h"
#include "mls/key_schedule.h"
#include "mls/scatola.h"

namespace mls {

// A uint16 list (capabilities, required types), cut at `elementi_massimi` like every list.
std::vector<std::uint16_t> leggi_u16(Reader& r);

// The type stays a bare number rather than an enum, and the data stays opaque, so an extension of
// an unfamiliar type can still be held.
struct Extension {
    std::uint16_t extension_type = 0;
    Bytes extension_data;
    void scrivi(Writer& w) const;
    static Extension leggi(Reader& r);
};

enum class TipoCredenziale : std::uint16_t { basic = 1, x509 = 2 };

// Both payload fields exist in memory whatever the type; credential_type says which one counts. A
// default value is a basic credential with an empty identity.
struct Credential {
    TipoCredenziale credential_type = TipoCredenziale::basic;
    Bytes identity;                 // basic
    std::vector<Bytes> certificates;  // x509
    void scrivi(Writer& w) const;
    static Credential leggi(Reader& r);
};

struct Capabilities {
    std::vector<std::uint16_t> versions, cipher_suites, extensions, proposals, credentials;
    void scrivi(Writer& w) const;
    static Capabilities leggi(Reader& r);
};

enum class OrigineFoglia : std::uint8_t { key_package = 1, update = 2, commit = 3 };

struct Lifetime {
    std::uint64_t not_before = 0;
    std::uint64_t not_after = 0;
};

// The fields tied to one origin are plain members, present for the others too, so check
// leaf_node_source before relying on lifetime or parent_hash. crea_percorso overwrites the source
// and the parent hash but leaves the old lifetime in place.
struct LeafNode {
    Bytes encryption_key;
    Bytes signature_key;
    Credential credential;
    Capabilities capabilities;
    OrigineFoglia leaf_node_source = OrigineFoglia::key_package;
    Lifetime lifetime;   // key_package
    // Must equal what imposta_percorso returns for the sender's path, or fondi_percorso throws. It
    // is empty when the filtered path has no nodes.
    Bytes parent_hash;   // commit
    std::vector<Extension> extensions;
    Bytes signature;
    void scrivi(Writer& w) const;
    static LeafNode leggi(Reader& r);
};

struct KeyPackage {
    std::uint16_t version = versione_mls10;
    std::uint16_t cipher_suite = suite_1;
    Bytes init_key;
    LeafNode leaf_node;
    std::vector<Extension> extensions;
    Bytes signature;
    void scrivi(Writer& w) const;
    static KeyPackage leggi(Reader& r);
};

struct ParentNode {
    Bytes encryption_key;
    Bytes parent_hash;
    // Empty for a node just set by a commit path, because imposta_percorso writes a new ParentNode
    // with no unmerged leaves.
    std::vector<std::uint32_t> unmerged_leaves;
    void scrivi(Writer& w) const;
    static ParentNode leggi(Reader& r);
};

using Nodo = std::variant<LeafNode, ParentNode>;
// A blank costs one pointer: a tree of blanks takes memory in proportion to its bytes.
using RatchetTree = std::vector<Scatola<Nodo>>;
void scrivi_albero(Writer& w, const RatchetTree& albero);
RatchetTree leggi_albero(Reader& r);

struct HpkeCiphertextMls {
    Bytes kem_output;
    Bytes ciphertext;
    void scrivi(Writer& w) const;
    static HpkeCiphertextMls leggi(Reader& r);
};

struct UpdatePathNode {
    Bytes encryption_key;
    // One ciphertext for each node returned by destinatari, in that order. No recipient index is
    // stored, so apri_percorso pairs them by position and throws if the counts differ.
    std::vector<HpkeCiphertextMls> encrypted_path_secret;
    void scrivi(Writer& w) const;
    static UpdatePathNode leggi(Reader& r);
};

struct UpdatePath {
    LeafNode leaf_node;
    // Ordered from the leaf towards the root, one entry per node of the sender's filtered path, so
    // entry i belongs to filtrato[i].
    std::vector<UpdatePathNode> nodes;
    void scrivi(Writer& w) const;
    static UpdatePath leggi(Reader& r);
};

enum class TipoPsk : std::uint8_t { external = 1, resumption = 2 };

struct PreSharedKeyID {
    TipoPsk psktype = TipoPsk::external;
    Bytes psk_id;               // external
    std::uint8_t usage = 0;     // resumption
    Bytes psk_group_id;
    std::uint64_t psk_epoch = 0;
    Bytes psk_nonce;
    void scrivi(Writer& w) const;
    static PreSharedKeyID leggi(Reader& r);
};

struct Add { KeyPackage key_package; };
struct Update { LeafNode leaf_node; };
struct Remove { std::uint32_t removed = 0; };
struct PreSharedKey { PreSharedKeyID psk; };
struct ReInit {
    Bytes group_id;
    std::uint16_t version = versione_mls10;
    std::uint16_t cipher_suite = suite_1;
    std::vector<Extension> extensions;
};
struct ExternalInit { Bytes kem_output; };
struct GroupContextExtensions { std::vector<Extension> extensions; };

struct Proposal {
    // The order of the alternatives is part of the encoding, because tipo() derives the type
    // number from the position. Reordering them, or inserting one before the end, would renumber
    // existing proposals.
    std::variant<Add, Update, Remove, PreSharedKey, ReInit, ExternalInit, GroupContextExtensions> corpo;
    // Numbers start at 1 while variant indices start at 0: Remove has index 2 and gives 3,
    // GroupContextExtensions has index 6 and gives 7.
    std::uint16_t tipo() const { return static_cast<std::uint16_t>(corpo.index() + 1); }
    void scrivi(Writer& w) const;
    static Proposal leggi(Reader& r);
    // The body alone (Add, Update, ...), without the proposal type.
    void scrivi_corpo(Writer& w) const;
    static Proposal leggi_corpo(Reader& r, std::uint16_t tipo);
};

struct ProposalOrRef {
    std::variant<Scatola<Proposal>, Bytes> corpo;  // a proposal, or a ProposalRef
    // Null in two cases: the entry holds a reference, or its Scatola is empty. In the second case
    // riferimento() is null as well, so one null does not prove the other form. The pointer is
    // into this object and must not outlive it.
    const Proposal* proposta() const {
        const auto* p = std::get_if<Scatola<Proposal>>(&corpo);
        return p && *p ? &**p : nullptr;
    }
    const Bytes* riferimento() const { return std::get_if<Bytes>(&corpo); }
    void scrivi(Writer& w) const;
    static ProposalOrRef leggi(Reader& r);
};

struct Commit {
    std::vector<ProposalOrRef> proposals;
    std::optional<UpdatePath> path;
    void scrivi(Writer& w) const;
    static Commit leggi(Reader& r);
};

enum class TipoMittente : std::uint8_t { member = 1, external = 2, new_member_proposal = 3, new_member_commit = 4 };

struct Sender {
    TipoMittente sender_type = TipoMittente::member;
    std::uint32_t indice = 0;  // leaf_index for a member, sender_index for an external sender
    void scrivi(Writer& w) const;
    static Sender leggi(Reader& r);
};

enum class TipoContenuto : std::uint8_t { application = 1, proposal = 2, commit = 3 };
enum class FormatoMessaggio : std::uint16_t {
    public_message = 1, private_message = 2, welcome = 3, group_info = 4, key_package = 5
};

struct FramedContent {
    Bytes group_id;
    std::uint64_t epoch = 0;
    Sender sender;
    Bytes authenticated_data;
    // The alternatives must stay in the order of TipoContenuto, since content_type() is the index
    // plus one: a Commit has index 2 and gives 3.
    std::variant<Bytes, Proposal, Commit> contenuto;  // application data, proposal, commit
    TipoContenuto content_type() const { return static_cast<TipoContenuto>(contenuto.index() + 1); }
    void scrivi(Writer& w) const;
    static FramedContent leggi(Reader& r);
};

struct FramedContentAuthData {
    Bytes signature;
    Bytes confirmation_tag;  // commits only
    // The type comes from outside because these fields do not record what they authenticate;
    // AuthenticatedContent passes content.content_type().
    void scrivi(Writer& w, TipoContenuto tipo) const;
    static FramedContentAuthData leggi(Reader& r, TipoContenuto tipo);
};

struct PublicMessage {
    FramedContent content;
    FramedContentAuthData auth;
    Bytes membership_tag;  // member senders only
    void scrivi(Writer& w) const;
    static PublicMessage leggi(Reader& r);
};

struct PrivateMessage {
    Bytes group_id;
    std::uint64_t epoch = 0;
    // Stored as a field, unlike in FramedContent, because the content here is ciphertext and there
    // is no variant to derive it from.
    TipoContenuto content_type = TipoContenuto::application;
    Bytes authenticated_data;
    Bytes encrypted_sender_data;
    Bytes ciphertext;
    void scrivi(Writer& w) const;
    static PrivateMessage leggi(Reader& r);
};

struct GroupInfo {
    GroupContext group_context;
    std::vector<Extension> extensions;
    Bytes confirmation_tag;
    std::uint32_t signer = 0;
    Bytes signature;
    void scrivi(Writer& w) const;
    static GroupInfo leggi(Reader& r);
};

struct GroupSecrets {
    Bytes joiner_secret;
    std::optional<Bytes> path_secret;
    std::vector<PreSharedKeyID> psks;
    void scrivi(Writer& w) const;
    static GroupSecrets leggi(Reader& r);
};

struct EncryptedGroupSecrets {
    Bytes new_member;  // KeyPackageRef
    HpkeCiphertextMls encrypted_group_secrets;
    void scrivi(Writer& w) const;
    static EncryptedGroupSecrets leggi(Reader& r);
};

struct Welcome {
    std::uint16_t cipher_suite = suite_1;
    std::vector<EncryptedGroupSecrets> secrets;
    Bytes encrypted_group_info;
    void scrivi(Writer& w) const;
    static Welcome leggi(Reader& r);
};

struct MLSMessage {
    // Positions double as wire format numbers through wire_format(): Welcome has index 2 and gives
    // 3, KeyPackage has index 4 and gives 5. A new alternative therefore goes at the end, together
    // with its FormatoMessaggio value.
    std::variant<PublicMessage, PrivateMessage, Welcome, GroupInfo, KeyPackage> corpo;
    FormatoMessaggio wire_format() const { return static_cast<FormatoMessaggio>(corpo.index() + 1); }
    void scrivi(Writer& w) const;
    static MLSMessage leggi(Reader& r);
};

// Whole-buffer helpers: decoding refuses bytes left over.
template <class T>
Bytes codifica(const T& value) {
    Writer w;
    value.scrivi(w);
    return w.take();
}

template <class T>
T decodifica(cripto::ByteView data) {
    Reader r(data);
    T value = T::leggi(r);
    // Without this check, two buffers that differ only in trailing bytes would decode to the same
    // value.
    r.expect_end();
    return value;
}

}  // namespace mls
