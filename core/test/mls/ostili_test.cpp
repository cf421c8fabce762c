// Hostile input: Welcomes, commits and messages that a member or an inviter crafts on
// purpose. Each is refused for the reason meant, and the receiver's state is
// byte-identical afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "complice.h"
#include "cripto/aead.h"
#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "cripto/hpke.h"
#include "mls/psk.h"
#include "persona.h"
#include "profilo_mls/gruppi_mls.h"
#include "profilo_mls/identita_mls.h"

using namespace mls;

namespace {

// The default policy with only the authentication part replaced. It is given to crea and to entra
// alike, since each member brings its own.
Politica prodotto() {
    Politica p;
    p.autenticazione = identita::autenticazione();
    return p;
}

// The reason must be the one meant, and nothing of the receiver may change.
void rifiutato(Gruppo& vittima, const MLSMessage& m, const std::string& motivo) {
    // Taken before the call and compared at the end on both paths, whether the message was refused
    // or accepted.
    const Bytes prima = vittima.serializza();
    try {
        // Only ErroreGruppo is caught. Any other exception leaves this helper and fails the test,
        // so an error from a lower layer does not pass as a refusal.
        vittima.elabora(m, adesso);
        ADD_FAILURE() << "accepted; expected: " << motivo;
    } catch (const ErroreGruppo& e) {
        // Looks for `motivo` anywhere in the text, so a row may give just a fragment of the
        // message.
        EXPECT_NE(std::string(e.what()).find(motivo), std::string::npos) << e.what() << " / expected: " << motivo;
    }
    EXPECT_EQ(vittima.serializza(), prima) << motivo;
}

// Ada, Bruno and Carla in one group, each with the product's rules.
struct Tre {
    // The personas are declared before the groups because members are initialised in this order,
    // and `a` is built from ada.
    Persona ada{"ada"}, bruno{"bruno"}, carla{"carla"};
    Gruppo a, b, c;
    // `b` and `c` begin as copies of Ada's group only to have a value; the body replaces them once
    // there is a Welcome to join from.
    Tre() : a(Gruppo::crea(cripto::from_hex("47" + std::string(32, '3')), ada.credenziale, ada.seme, prodotto())), b(a), c(a) {
        // One commit adds both, so one Welcome serves both. They take leaves 1 and 2, which leaves
        // 3 blank for the Remove case below.
        auto kb = bruno.key_package(), kc = carla.key_package();
        auto creato = a.crea_commit({kb.kp, kc.kp}, {}, adesso);
        a.applica_in_sospeso();
        const auto& w = std::get<Welcome>(creato.welcome->corpo);
        b = Gruppo::entra(w, kb, bruno.seme, adesso, prodotto());
        c = Gruppo::entra(w, kc, carla.seme, adesso, prodotto());
    }
    // Carla's Update proposal with `cambia` applied to the new leaf before it is signed;
    // Bruno stores it, and its reference comes back.
    Bytes update_di_carla(const std::function<void(LeafNode&)>& cambia = {}) {
        LeafNode foglia = Complice::foglia(c);
        foglia.leaf_node_source = OrigineFoglia::update;
        foglia.encryption_key = cripto::hpke::generate_key_pair().public_key;
        // Up to here the leaf is a proper Update with a fresh key. `cambia` runs after that, so it
        // can also put the old key back.
        if (cambia) cambia(foglia);
        // Signed last, over the changed leaf with its group id and index, so the signature holds
        // and the rule under test has to refuse it.
        firma_foglia(foglia, carla.seme, c.group_id(), c.indice());
        Bytes ref;
        // Uses Carla's own group, not a copy: Bruno accepts these messages, and a second one on
        // the same generation would be refused as a replay.
        auto m = Complice::cifra(c, Proposal{Update{foglia}}, {}, std::nullopt, &ref);
        // Bruno must hold the proposal before the commit that names it by reference arrives.
        EXPECT_EQ(b.elabora(m, adesso).tipo, Elaborato::Tipo::proposta);
        return ref;
    }
    // Ada's commit as she crafts it (Bruno refuses each, so one generation serves all).
    MLSMessage commit_di_ada(Commit commit) {
        // The copy takes all the changes, so Ada's real group can still make an honest commit at
        // the end.
        Gruppo copia = a;
        return Complice::cifra(copia, std::move(commit));
    }
};

// A commit carries a proposal whole or names one already sent. An Update applies to its sender's
// leaf, so Carla's go by reference; Ada's own proposals go inline.
ProposalOrRef in_linea(Proposal p) { return {Scatola<Proposal>(std::move(p))}; }
ProposalOrRef per_riferimento(Bytes ref) { return {std::move(ref)}; }

// Id and nonce bytes are fixed, so two calls with one length give equal PSKs. A nonce of 32 bytes
// matches the SHA-256 output of cipher suite 1; 16 does not.
PreSharedKeyID psk_esterna(std::size_t nonce) {
    PreSharedKeyID id;
    id.psk_id = cripto::to_bytes("psk");
    id.psk_nonce = Bytes(nonce, 7);
    return id;
}

}  // namespace

TEST(MlsOstili, CommitsAndProposalsThatBreakTheRules) {
    Tre t;
    const LeafIndex carla = t.c.indice();
    struct Caso {
        std::string nome, motivo;
        std::function<MLSMessage(Tre&)> crea;
    };
    // All rows share one Tre and run in order. The Updates Bruno has stored for earlier rows stay
    // with him, but each commit names only those of its own row.
    std::vector<Caso> casi = {
        {"GroupContextExtensions without path", "commit senza percorso",
         [](Tre& t) {
             // The empty braces at the end are the absent path, which this kind of proposal
             // requires.
             return t.commit_di_ada({{in_linea(Proposal{GroupContextExtensions{{{estensione_application_id, {1}}}}})}, {}});
         }},
        {"Update and Remove of one leaf", "più modifiche della stessa foglia",
         [&](Tre& t) { return t.commit_di_ada({{per_riferimento(t.update_di_carla()), in_linea(Proposal{Remove{carla}})}, {}}); }},
        {"two Updates of one leaf", "più modifiche della stessa foglia",
         [](Tre& t) {
             // Two calls, so two stored Updates with different keys and references, both for
             // Carla's leaf.
             return t.commit_di_ada({{per_riferimento(t.update_di_carla()), per_riferimento(t.update_di_carla())}, {}});
         }},
        {"an Update re-labels Carla as Ada", "cambia l'identità",
         [](Tre& t) {
             // Carla signs the changed leaf herself, so the signature is good. Only a comparison
             // with her present leaf shows the new name.
             Bytes ref = t.update_di_carla([](LeafNode& f) { f.credential.identity = cripto::to_bytes("ada"); });
             return t.commit_di_ada({{per_riferimento(ref)}, {}});
         }},
        {"an Update keeps its encryption key", "stessa chiave di cifratura",
         [&](Tre& t) {
             // Her Update is not committed yet, so her group still gives the leaf with the old
             // key.
             Bytes ref = t.update_di_carla([&](LeafNode& f) { f.encryption_key = Complice::foglia(t.c).encryption_key; });
             return t.commit_di_ada({{per_riferimento(ref)}, {}});
         }},
        {"a commit path re-labels Ada as Bruno", "il percorso cambia l'identità",
         [](Tre& t) {
             LeafNode foglia = Complice::foglia(t.a);
             foglia.credential.identity = cripto::to_bytes("bruno");
             // No proposals and only a path is an ordinary update, so the changed name is all
             // there is to refuse.
             return t.commit_di_ada({{}, Complice::percorso(t.a, foglia)});
         }},
        {"a path key already in the tree", "chiave del percorso già nell'albero",
         [](Tre& t) {
             UpdatePath p = Complice::percorso(t.a, Complice::foglia(t.a));
             // Bruno's leaf key is placed on the first node of the path, so one key would stand at
             // two nodes of the tree.
             p.nodes[0].encryption_key = Complice::foglia(t.b).encryption_key;
             return t.commit_di_ada({{}, p});
         }},
        {"one PSK twice", "chiave precondivisa ripetuta",
         [](Tre& t) {
             // Both nonces have the right length, so the repetition is what gets refused.
             return t.commit_di_ada({{in_linea(Proposal{PreSharedKey{psk_esterna(32)}}),
                                      in_linea(Proposal{PreSharedKey{psk_esterna(32)}})},
                                     {}});
         }},
        {"a PSK nonce of the wrong length", "nonce della chiave precondivisa",
         [](Tre& t) { return t.commit_di_ada({{in_linea(Proposal{PreSharedKey{psk_esterna(16)}})}, {}}); }},
        {"Remove of a blank leaf", "rimozione di un membro inesistente",
         [](Tre& t) { return t.commit_di_ada({{in_linea(Proposal{Remove{3}})}, Complice::percorso(t.a, Complice::foglia(t.a))}); }},
        {"Add of someone already in", "membro già presente",
         [](Tre& t) {
             // New keys and a lifetime around adesso, so the package itself is in order and only
             // Bruno's identity is already in the group.
             auto kp = crea_key_package(t.bruno.credenziale, t.bruno.seme, {adesso - 60, adesso + 60});
             return t.commit_di_ada({{in_linea(Proposal{Add{kp.kp}})}, {}});
         }},
        {"Add with an init key of small order", "chiave init del key package non valida",
         [](Tre& t) {
             Persona dario("dario");
             auto kp = dario.key_package().kp;
             // The little-endian value 1 is an X25519 point of small order: the shared secret
             // comes out all zero whatever the private key. The package is signed again, so its
             // signature holds and the key itself must be checked.
             kp.init_key = Bytes(32, 0);
             kp.init_key[0] = 1;
             kp.signature = sign_with_label(dario.seme, "KeyPackageTBS", key_package_tbs(kp));
             return t.commit_di_ada({{in_linea(Proposal{Add{kp}})}, {}});
         }},
        {"a commit removing Bruno with a broken path", "firma della foglia non valida",
         [&](Tre& t) {
             // Bruno is the one removed and needs no secret from the path, yet he must check its
             // leaf signature before he accepts that he is out.
             UpdatePath p = Complice::percorso(t.a, Complice::foglia(t.a));
             p.leaf_node.signature[0] ^= 1;
             return t.commit_di_ada({{in_linea(Proposal{Remove{t.b.indice()}})}, p});
         }},
    };
    for (auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // Built before rifiutato takes its snapshot, so an Update that Bruno stores on the way
        // does not count as a change.
        MLSMessage m = caso.crea(t);
        rifiutato(t.b, m, caso.motivo);
    }
    // Bruno still follows the group.
    auto creato = t.a.crea_commit({}, {}, adesso);
    // This commit has the same generation as the crafted ones, so its success also shows that the
    // refusals used up no key.
    t.a.applica_in_sospeso();
    EXPECT_EQ(t.b.elabora(creato.commit, adesso).tipo, Elaborato::Tipo::commit);
    EXPECT_EQ(t.b.esporta("x", {}, 16), t.a.esporta("x", {}, 16));
}

TEST(MlsOstili, APastEpochMessageWithABadSignatureChangesNothing) {
    Tre t;
    MLSMessage tardivo = t.c.cifra(cripto::to_bytes("in ritardo"));
    // Copied after the real message was sent, so it stays in the old epoch and the forgery gets
    // the generation after that message.
    Gruppo carla_prima = t.c;
    auto creato = t.a.crea_commit({}, {}, adesso);
    t.a.applica_in_sospeso();
    t.b.elabora(creato.commit, adesso);
    // Whoever held the last epoch's secrets (a member removed since, say) forges Carla's next one.
    MLSMessage falso = Complice::cifra(carla_prima, cripto::to_bytes("falso"), {}, Bytes(64, 0));
    // The keys are the right ones, so decryption succeeds and only the signature stops the
    // message. What decryption moved in the kept epoch must not be saved.
    rifiutato(t.b, falso, "firma del messaggio non valida");
    // The real message, one generation earlier, still opens with its own key.
    EXPECT_EQ(t.b.elabora(tardivo, adesso).dati, cripto::to_bytes("in ritardo"));
}

namespace {

// Ada invites Dario; the test then plays a dishonest Ada: it changes the GroupInfo and
// the tree, and re-hashes, re-signs and re-encrypts everything as a real inviter would.
struct Invito {
    Persona ada{"ada"}, bruno{"bruno"}, dario{"dario"};
    Gruppo a;
    // Made from dario, so it must be declared after him. Every altered Welcome is addressed to
    // this one package.
    KeyPackagePrivato kp = dario.key_package();
    WelcomeAperto onesto;
    Invito() : a(Gruppo::crea(cripto::from_hex("47" + std::string(32, '4')), ada.credenziale, ada.seme, prodotto())) {
        // Bruno never joins here; he fills leaf 1, so that the tree Dario receives has a member
        // beside Ada and parents above them.
        a.crea_commit({bruno.key_package().kp}, {}, adesso);
        a.applica_in_sospeso();
        auto creato = a.crea_commit({kp.kp}, {}, adesso);
        a.applica_in_sospeso();
        // Opened with Dario's private init key: the GroupInfo and the joiner secret are needed in
        // the clear to build altered versions.
        onesto = apri_welcome(std::get<Welcome>(creato.welcome->corpo), kp.kp, kp.init_priv);
    }
    Welcome alterato(const std::function<void(GroupInfo&, RatchetTree&)>& guasta) const {
        GroupInfo info = onesto.info;
        Reader r(info.extensions.at(0).extension_data);
        RatchetTree nodi = leggi_albero(r);
        // The change comes first, and the order after it is fixed: tree, tree hash, key schedule,
        // confirmation tag, signature, encryption. Each step covers the results before it, so a
        // later change would leave a stale value.
        guasta(info, nodi);
        Writer w;
        scrivi_albero(w, nodi);
        info.extensions.at(0).extension_data = w.take();
        try {
            info.group_context.tree_hash = Albero::da_nodi(nodi).hash_albero();
        } catch (const ErroreAlbero&) {
            // a tree no group can hold: left with the old hash
        }
        // The confirmation key depends on the group context, so a new tree hash needs a new tag.
        // The joiner secret stays the honest one, with no PSK.
        SegretiEpoca e = da_joiner_secret(onesto.segreti.joiner_secret, psk_secret({}), info.group_context);
        info.confirmation_tag = tag_conferma(e.confirmation_key, info.group_context.confirmed_transcript_hash);
        firma_group_info(info, ada.seme);
        Welcome welcome;
        welcome.encrypted_group_info =
            cripto::aes_gcm_seal(chiave_welcome(e.welcome_secret), nonce_welcome(e.welcome_secret), {}, codifica(info));
        // The encrypted GroupInfo is the context of this encryption, so it has to be sealed first.
        auto c = encrypt_with_label(kp.kp.init_key, "Welcome", welcome.encrypted_group_info, codifica(onesto.segreti));
        welcome.secrets.push_back({riferimento_key_package(kp.kp), {c.kem_output, c.ciphertext}});
        return welcome;
    }
};

// The node must exist, be filled and be a parent: at() throws past the end, and std::get throws on
// a leaf.
ParentNode& genitore(RatchetTree& nodi, NodeIndex i) { return std::get<ParentNode>(*nodi.at(i)); }
// Leaves sit at the even positions of the node array: Bruno, leaf 1, is node 2.
LeafNode& foglia(RatchetTree& nodi, LeafIndex i) { return std::get<LeafNode>(*nodi.at(2 * i)); }

}  // namespace

TEST(MlsOstili, WelcomesWithTreesThatBreakTheRules) {
    Invito inv;
    // The honest one, repackaged, still joins: the rows below fail for their change alone.
    Gruppo d = Gruppo::entra(inv.alterato([](GroupInfo&, RatchetTree&) {}), inv.kp, inv.dario.seme, adesso, prodotto());
    // An equal exported secret shows that Dario is in Ada's very epoch, not just in a group that
    // looks valid.
    EXPECT_EQ(d.esporta("x", {}, 16), inv.a.esporta("x", {}, 16));
    // Four leaves: Ada 0, Bruno 1, Dario 2, leaf 3 blank; Ada's path holds nodes 1 and 3.
    struct Caso {
        std::string nome, motivo;
        std::function<void(GroupInfo&, RatchetTree&)> guasta;
    };
    // Node 1 covers leaves 0 and 1; node 3, the root, covers 0 to 3. So {2} is outside node 1, {3}
    // on the root names the blank leaf, and {0} on the root is not listed in node 1, which lies
    // between. {2, 1} are both in range but descending.
    std::vector<Caso> casi = {
        {"unmerged leaf out of range", "fuori dal sottoalbero",
         [](GroupInfo&, RatchetTree& n) { genitore(n, 1).unmerged_leaves = {0x40000000}; }},
        {"unmerged leaf not below its parent", "fuori dal sottoalbero",
         [](GroupInfo&, RatchetTree& n) { genitore(n, 1).unmerged_leaves = {2}; }},
        {"blank unmerged leaf", "foglia non fusa vuota",
         [](GroupInfo&, RatchetTree& n) { genitore(n, 3).unmerged_leaves = {3}; }},
        {"unmerged leaf missing in a parent between", "mancante in un genitore intermedio",
         [](GroupInfo&, RatchetTree& n) { genitore(n, 3).unmerged_leaves = {0}; }},
        {"unmerged leaves out of order", "non in ordine crescente",
         [](GroupInfo&, RatchetTree& n) { genitore(n, 3).unmerged_leaves = {2, 1}; }},
        {"one encryption key twice", "chiave di cifratura ripetuta",
         [](GroupInfo&, RatchetTree& n) { foglia(n, 1).encryption_key = genitore(n, 3).encryption_key; }},
        {"a leaf whose credential names nobody", "credenziale della foglia non valida",
         [](GroupInfo&, RatchetTree& n) { foglia(n, 1).credential.identity = cripto::to_bytes("a|b"); }},
        {"a GroupInfo of another cipher suite", "suite del gruppo",
         [](GroupInfo& i, RatchetTree&) { i.group_context.cipher_suite = 2; }},
        {"an unknown group extension", "estensione del gruppo non supportata",
         [](GroupInfo& i, RatchetTree&) { i.group_context.extensions = codifica(Extension{0xff00, {}}); }},
        {"a tree of blanks wider than any group", "albero MLS troppo largo",
         [](GroupInfo&, RatchetTree& n) {
             // Copied before the resize, which may move the array. It goes back at the end because
             // a tree may not end in a blank, and that would be a different reason to refuse it.
             Scatola<Nodo> ultima = n.back();
             // n leaves take 2n - 1 nodes, so this is two past the largest group. The last index,
             // 2n, is even and so still a leaf's place.
             n.resize(2 * elementi_massimi + 1);
             n.back() = ultima;
         }},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        try {
            // alterato changes only its own copies, so every row starts from the honest Welcome.
            // Dario has no group yet, so there is no state to compare.
            Gruppo::entra(inv.alterato(caso.guasta), inv.kp, inv.dario.seme, adesso, prodotto());
            ADD_FAILURE() << "joined";
        } catch (const ErroreGruppo& e) {
            EXPECT_NE(std::string(e.what()).find(caso.motivo), std::string::npos) << e.what();
        }
    }
}

TEST(MlsOstili, DecodingCostsFollowTheBytes) {
    // Two bytes per proposal reference, one per blank node, four per unmerged leaf: each
    // list is cut at the most elements a group can use, before it is stored.
    auto ripeti = [](Bytes prefisso, std::size_t n, Bytes elemento) {
        // Gives the prefix, then n copies of the element as one vector with its length in front.
        Writer w;
        w.raw(prefisso);
        Bytes corpo;
        for (std::size_t i = 0; i < n; ++i) corpo.insert(corpo.end(), elemento.begin(), elemento.end());
        w.vector(corpo);
        return w.take();
    };
    // Each element is the kind byte for a reference and a zero length: well formed, so only their
    // number, one over the limit, is refused.
    Bytes riferimenti = ripeti({}, elementi_massimi + 1, {2, 0});
    riferimenti.push_back(0);  // no path
    EXPECT_THROW(decodifica<Commit>(riferimenti), ErroreCodifica);
    // One node more than the 2n - 1 that n leaves take.
    EXPECT_THROW(Albero::da_byte(ripeti({}, 2 * elementi_massimi, {0})), ErroreCodifica);
    // The same form in a permitted number decodes, so the refusal above came from the count.
    Bytes mille = ripeti({}, 1000, {2, 0});
    mille.push_back(0);
    EXPECT_EQ(decodifica<Commit>(mille).proposals.size(), 1000u);
    // A public message is turned away on its first four bytes.
    Bytes pubblico = {0, 1, 0, 1};
    // A mebibyte of zeros follows, so decoding before the check would be wasted work. The test
    // sees the refusal, not the time it takes.
    pubblico.resize(1 << 20, 0);
    EXPECT_FALSE(gruppi_mls::messaggio_ammesso(pubblico));
}
