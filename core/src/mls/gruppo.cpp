#include "mls/gruppo.h"

#include <algorithm>
#include <functional>
#include <string>

#include "cripto/aead.h"
#include "cripto/curve25519.h"
#include "cripto/hash.h"
#include "mls/labels.h"
#include "mls/psk.h"

namespace mls {

namespace {

constexpr std::uint16_t estensione_ratchet_tree = 0x0002;

Bytes zeri() { return Bytes(hash_size, 0); }

Bytes interim_da(const Bytes& confermata, const Bytes& tag) {
    Writer w;
    w.raw(confermata);
    w.vector(tag);
    return cripto::sha256(w.bytes());
}

std::vector<std::optional<Bytes>> chiavi_firma(const Albero& albero) {
    std::vector<std::optional<Bytes>> out(albero.foglie());
    for (LeafIndex i = 0; i < albero.foglie(); ++i)
        if (const LeafNode* leaf = albero.foglia(i)) out[i] = leaf->signature_key;
    return out;
}

struct Applicato {
    Albero albero;
    std::vector<std::pair<LeafIndex, KeyPackage>> nuovi;
    bool io_rimosso = false;
    bool serve_percorso = false;  // updates, removes, or no proposal at all
    std::vector<PskNota> psk;
    std::optional<Bytes> estensioni;  // new group context extensions
};

using Proposte = std::vector<std::pair<Proposal, LeafIndex>>;  // each with its proposer

// In RFC 9420's order: extensions, updates, removes, PSKs, adds. ReInit and external
// proposals are refused.
Applicato applica_proposte(const Albero& prima, const Proposte& proposte, LeafIndex mittente, LeafIndex io,
                           std::uint64_t adesso_s, const std::function<std::optional<Bytes>(const PreSharedKeyID&)>& psk,
                           const Bytes& group_id) {
    Applicato out{prima, {}, false, proposte.empty(), {}, std::nullopt};
    auto di_tipo = [&](std::uint16_t tipo, auto&& f) {
        for (const auto& [p, chi] : proposte)
            if (p.tipo() == tipo) f(p, chi);
    };
    for (const auto& [p, chi] : proposte)
        if (p.tipo() < 1 || p.tipo() > 7 || p.tipo() == 5 || p.tipo() == 6) throw ErroreGruppo("proposta non supportata");
    di_tipo(7, [&](const Proposal& p, LeafIndex) {
        if (out.estensioni) throw ErroreGruppo("più proposte di estensioni nello stesso commit");
        Writer w;
        for (const auto& e : std::get<GroupContextExtensions>(p.corpo).extensions) e.scrivi(w);
        out.estensioni = w.take();
    });
    di_tipo(2, [&](const Proposal& p, LeafIndex chi) {
        const LeafNode& foglia = std::get<Update>(p.corpo).leaf_node;
        if (chi == mittente || chi == io) throw ErroreGruppo("aggiornamento non ammesso");
        if (foglia.leaf_node_source != OrigineFoglia::update || !firma_foglia_valida(foglia, group_id, chi))
            throw ErroreGruppo("foglia dell'aggiornamento non valida");
        if (!out.albero.foglia(chi)) throw ErroreGruppo("aggiornamento di un membro inesistente");
        out.albero.aggiorna(chi, foglia);
        out.serve_percorso = true;
    });
    di_tipo(3, [&](const Proposal& p, LeafIndex) {
        LeafIndex via = std::get<Remove>(p.corpo).removed;
        if (via == mittente) throw ErroreGruppo("chi fa il commit non può rimuovere sé stesso");
        if (!out.albero.foglia(via)) throw ErroreGruppo("rimozione di un membro inesistente");
        if (via == io) out.io_rimosso = true;
        out.albero.rimuovi(via);
        out.serve_percorso = true;
    });
    di_tipo(4, [&](const Proposal& p, LeafIndex) {
        const PreSharedKeyID& id = std::get<PreSharedKey>(p.corpo).psk;
        auto valore = psk(id);
        if (!valore) throw ErroreGruppo("chiave precondivisa sconosciuta");
        out.psk.push_back({id, std::move(*valore)});
    });
    di_tipo(1, [&](const Proposal& p, LeafIndex) {
        const KeyPackage& kp = std::get<Add>(p.corpo).key_package;
        try {
            valida_key_package(kp, adesso_s);
        } catch (const ErroreKeyPackage& e) {
            throw ErroreGruppo(e.what());
        }
        for (LeafIndex i = 0; i < out.albero.foglie(); ++i)
            if (const LeafNode* leaf = out.albero.foglia(i);
                leaf && (leaf->signature_key == kp.leaf_node.signature_key ||
                         leaf->encryption_key == kp.leaf_node.encryption_key))
                throw ErroreGruppo("membro già presente nel gruppo");
        out.nuovi.emplace_back(out.albero.aggiungi(kp.leaf_node), kp);
    });
    return out;
}

GroupContext contesto_successivo(const GroupContext& attuale, const Albero& albero, Bytes confermata,
                                 const std::optional<Bytes>& estensioni) {
    GroupContext c = attuale;
    c.epoch += 1;
    c.tree_hash = albero.hash_albero();
    c.confirmed_transcript_hash = std::move(confermata);
    if (estensioni) c.extensions = *estensioni;
    return c;
}

std::set<LeafIndex> indici(const std::vector<std::pair<LeafIndex, KeyPackage>>& nuovi) {
    std::set<LeafIndex> out;
    for (const auto& n : nuovi) out.insert(n.first);
    return out;
}

}  // namespace

Gruppo::Gruppo(const Gruppo& o)
    : politica_(o.politica_), contesto_(o.contesto_), interim_(o.interim_), albero_(o.albero_), io_(o.io_),
      firma_seed_(o.firma_seed_), chiavi_(o.chiavi_), init_secret_(o.init_secret_),
      sender_data_secret_(o.sender_data_secret_), exporter_secret_(o.exporter_secret_),
      membership_key_(o.membership_key_), epoch_authenticator_(o.epoch_authenticator_), resumption_psk_(o.resumption_psk_),
      proposte_(o.proposte_),
      psk_esterne_(o.psk_esterne_), segreti_(o.segreti_), passate_(o.passate_),
      sospeso_(o.sospeso_ ? std::make_unique<Gruppo>(*o.sospeso_) : nullptr) {}

Gruppo& Gruppo::operator=(const Gruppo& o) {
    if (this != &o) *this = Gruppo(o);
    return *this;
}

Gruppo::~Gruppo() = default;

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
    auto mio = crea_key_package(credenziale, signature_seed, {0, UINT64_MAX}, casuale);
    Gruppo g;
    g.politica_ = politica;
    RatchetTree nodi(1);
    nodi[0] = mio.kp.leaf_node;
    g.albero_ = Albero::da_nodi(std::move(nodi));
    g.io_ = 0;
    g.firma_seed_ = Bytes(signature_seed.begin(), signature_seed.end());
    g.chiavi_[0] = mio.encryption_priv;
    g.contesto_.group_id = std::move(group_id);
    g.contesto_.epoch = 0;
    g.contesto_.tree_hash = g.albero_.hash_albero();
    SegretiEpoca s = programma_chiavi(casuale.bytes(hash_size), zeri(), zeri(), g.contesto_);
    g.nuova_epoca(s, tag_conferma(s.confirmation_key, g.contesto_.confirmed_transcript_hash));
    return g;
}

std::vector<Membro> Gruppo::membri() const {
    std::vector<Membro> out;
    for (LeafIndex i = 0; i < albero_.foglie(); ++i)
        if (const LeafNode* leaf = albero_.foglia(i)) out.push_back({i, leaf->credential, leaf->signature_key});
    return out;
}

Bytes Gruppo::esporta(std::string_view label, cripto::ByteView context, std::uint16_t length) const {
    return mls::esporta(exporter_secret_, label, context, length);
}

CommitCreato Gruppo::crea_commit(const std::vector<KeyPackage>& aggiunte, const std::vector<LeafIndex>& rimozioni,
                                 std::uint64_t adesso_s, cripto::RandomSource& casuale) {
    if (sospeso_) throw ErroreGruppo("c'è già un commit in sospeso");
    Commit commit;
    for (LeafIndex r : rimozioni) commit.proposals.push_back({Proposal{Remove{r}}});
    for (const auto& kp : aggiunte) commit.proposals.push_back({Proposal{Add{kp}}});
    Proposte proposte;
    for (const auto& p : commit.proposals) proposte.emplace_back(std::get<Proposal>(p.corpo), io_);
    Applicato a = applica_proposte(albero_, proposte, io_, io_, adesso_s,
                                   [&](const PreSharedKeyID& id) { return trova_psk(id); }, contesto_.group_id);

    // The update path over the tree with the proposals applied; new members are not
    // among the recipients (they get the path secret in the Welcome).
    auto provvisorio = [&](const Albero& albero) {
        GroupContext c = contesto_;
        c.epoch += 1;
        c.tree_hash = albero.hash_albero();
        return c.serializza();
    };
    PercorsoCreato percorso = crea_percorso(a.albero, io_, *albero_.foglia(io_), firma_seed_, contesto_.group_id,
                                            indici(a.nuovi), provvisorio, casuale);
    commit.path = percorso.percorso;

    AuthenticatedContent contenuto;
    contenuto.wire_format = FormatoMessaggio::private_message;
    contenuto.content.group_id = contesto_.group_id;
    contenuto.content.epoch = contesto_.epoch;
    contenuto.content.sender = {TipoMittente::member, io_};
    contenuto.content.contenuto = commit;
    contenuto.auth.signature = firma_contenuto(firma_seed_, contenuto.wire_format, contenuto.content, contesto_);

    auto dopo = std::make_unique<Gruppo>(*this);
    dopo->sospeso_.reset();
    dopo->albero_ = a.albero;
    Trascrizioni t = aggiorna_trascrizioni(interim_, contenuto);
    dopo->contesto_ = contesto_successivo(contesto_, dopo->albero_, t.confermata, std::nullopt);
    SegretiEpoca s = programma_chiavi(init_secret_, percorso.commit_secret, zeri(), dopo->contesto_);
    contenuto.auth.confirmation_tag = tag_conferma(s.confirmation_key, dopo->contesto_.confirmed_transcript_hash);
    dopo->chiavi_ = percorso.chiavi;
    dopo->passate_.push_front(
        {contesto_.epoch, *segreti_, sender_data_secret_, contesto_, chiavi_firma(albero_), resumption_psk_});
    while (dopo->passate_.size() > politica_.epoche_passate) dopo->passate_.pop_back();
    dopo->nuova_epoca(s, contenuto.auth.confirmation_tag);

    CommitCreato out;
    out.commit.corpo = proteggi_privato(contenuto, *segreti_, sender_data_secret_, politica_.blocco_padding, casuale);

    if (!a.nuovi.empty()) {
        GroupInfo info;
        info.group_context = dopo->contesto_;
        Writer albero_esteso;
        scrivi_albero(albero_esteso, dopo->albero_.nodi_troncati());
        info.extensions.push_back({estensione_ratchet_tree, albero_esteso.take()});
        info.confirmation_tag = contenuto.auth.confirmation_tag;
        info.signer = io_;
        firma_group_info(info, firma_seed_);
        Welcome welcome;
        welcome.encrypted_group_info =
            cripto::aes_gcm_seal(chiave_welcome(s.welcome_secret), nonce_welcome(s.welcome_secret), {}, codifica(info));
        auto filtrato = percorso_filtrato(dopo->albero_, io_);
        for (const auto& [foglia, kp] : a.nuovi) {
            GroupSecrets gs;
            gs.joiner_secret = s.joiner_secret;
            for (NodeIndex p : filtrato)
                if (nel_sottoalbero(p, nodo_di_foglia(foglia))) {
                    gs.path_secret = percorso.segreti.at(p);
                    break;
                }
            auto c = encrypt_with_label(kp.init_key, "Welcome", welcome.encrypted_group_info, codifica(gs), casuale);
            welcome.secrets.push_back({riferimento_key_package(kp), {std::move(c.kem_output), std::move(c.ciphertext)}});
        }
        out.welcome = MLSMessage{std::move(welcome)};
    }
    sospeso_ = std::move(dopo);
    return out;
}

void Gruppo::applica_in_sospeso() {
    if (!sospeso_) throw ErroreGruppo("nessun commit in sospeso");
    Gruppo prossimo = std::move(*sospeso_);
    *this = std::move(prossimo);
}

void Gruppo::scarta_in_sospeso() { sospeso_.reset(); }

MLSMessage Gruppo::cifra(cripto::ByteView dati, cripto::RandomSource& casuale) {
    AuthenticatedContent a;
    a.wire_format = FormatoMessaggio::private_message;
    a.content.group_id = contesto_.group_id;
    a.content.epoch = contesto_.epoch;
    a.content.sender = {TipoMittente::member, io_};
    a.content.contenuto = Bytes(dati.begin(), dati.end());
    a.auth.signature = firma_contenuto(firma_seed_, a.wire_format, a.content, contesto_);
    return MLSMessage{proteggi_privato(a, *segreti_, sender_data_secret_, politica_.blocco_padding, casuale)};
}

AuthenticatedContent Gruppo::apri(const PrivateMessage& m, SecretTree& segreti, const Bytes& sender_data_secret,
                                  const GroupContext& contesto, const Albero* albero,
                                  const std::vector<std::optional<Bytes>>* chiavi) {
    AuthenticatedContent a = apri_privato(m, segreti, sender_data_secret);
    LeafIndex mittente = a.content.sender.indice;
    std::optional<Bytes> chiave;
    if (albero && albero->foglia(mittente)) chiave = albero->foglia(mittente)->signature_key;
    if (chiavi && mittente < chiavi->size()) chiave = (*chiavi)[mittente];
    if (!chiave) throw ErroreGruppo("mittente sconosciuto");
    if (!firma_valida(*chiave, a, contesto)) throw ErroreGruppo("firma del messaggio non valida");
    return a;
}

// External PSKs by id; resumption PSKs of this group's current or kept epochs.
std::optional<Bytes> Gruppo::trova_psk(const PreSharedKeyID& id) const {
    if (id.psktype == TipoPsk::external) {
        auto it = psk_esterne_.find(id.psk_id);
        return it == psk_esterne_.end() ? std::nullopt : std::optional<Bytes>(it->second);
    }
    if (id.usage != 1 || id.psk_group_id != contesto_.group_id) return std::nullopt;  // application usage only
    if (id.psk_epoch == contesto_.epoch) return resumption_psk_;
    for (const auto& p : passate_)
        if (p.epoca == id.psk_epoch) return p.resumption_psk;
    return std::nullopt;
}

Elaborato Gruppo::elabora(const MLSMessage& messaggio, std::uint64_t adesso_s) {
    if (const auto* pub = std::get_if<PublicMessage>(&messaggio.corpo)) {
        if (politica_.solo_cifrati) throw ErroreGruppo("il gruppo accetta solo messaggi cifrati");
        if (pub->content.group_id != contesto_.group_id) throw ErroreGruppo("messaggio di un altro gruppo");
        if (pub->content.epoch != contesto_.epoch) throw ErroreGruppo("messaggio di un'altra epoca");
        if (pub->content.sender.sender_type != TipoMittente::member) throw ErroreGruppo("mittente non membro");
        AuthenticatedContent a;
        try {
            a = apri_pubblico(*pub, membership_key_, contesto_);
        } catch (const ErroreFraming& e) {
            throw ErroreGruppo(e.what());
        }
        const LeafNode* foglia = albero_.foglia(a.content.sender.indice);
        if (!foglia) throw ErroreGruppo("mittente sconosciuto");
        if (!firma_valida(foglia->signature_key, a, contesto_)) throw ErroreGruppo("firma del messaggio non valida");
        return elabora_commit(a, std::nullopt, adesso_s);
    }
    const auto* m = std::get_if<PrivateMessage>(&messaggio.corpo);
    if (!m) throw ErroreGruppo("messaggio che non appartiene a un gruppo");
    if (m->group_id != contesto_.group_id) throw ErroreGruppo("messaggio di un altro gruppo");

    if (m->epoch != contesto_.epoch) {
        if (m->content_type != TipoContenuto::application) throw ErroreGruppo("commit di un'altra epoca");
        for (auto& passata : passate_)
            if (passata.epoca == m->epoch) {
                AuthenticatedContent a = apri(*m, passata.segreti, passata.sender_data_secret, passata.contesto,
                                              nullptr, &passata.chiavi_firma);
                return {Elaborato::Tipo::applicazione, a.content.sender.indice, std::get<Bytes>(a.content.contenuto)};
            }
        throw ErroreGruppo("epoca del messaggio non disponibile");
    }

    // Work on copies: a refused message leaves the group as it was.
    SecretTree segreti = *segreti_;
    AuthenticatedContent a = apri(*m, segreti, sender_data_secret_, contesto_, &albero_, nullptr);
    if (a.content.content_type() == TipoContenuto::application) {
        segreti_ = std::move(segreti);
        return {Elaborato::Tipo::applicazione, a.content.sender.indice, std::get<Bytes>(a.content.contenuto)};
    }
    return elabora_commit(a, std::move(segreti), adesso_s);
}

// A proposal is kept for this epoch; a commit moves the group on. `segreti` is the
// advanced secret tree when the message came encrypted.
Elaborato Gruppo::elabora_commit(const AuthenticatedContent& a, std::optional<SecretTree> segreti,
                                 std::uint64_t adesso_s) {
    LeafIndex mittente = a.content.sender.indice;
    if (const auto* proposta = std::get_if<Proposal>(&a.content.contenuto)) {
        proposte_[ref_hash("MLS 1.0 Proposal Reference", codifica(a))] = {*proposta, mittente};
        if (segreti) segreti_ = std::move(*segreti);
        return {Elaborato::Tipo::proposta, mittente, {}, false};
    }
    if (mittente == io_) throw ErroreGruppo("il proprio commit si applica con applica_in_sospeso");
    const Commit& commit = std::get<Commit>(a.content.contenuto);

    Proposte proposte;
    for (const auto& p : commit.proposals) {
        if (const auto* inline_p = std::get_if<Proposal>(&p.corpo)) {
            proposte.emplace_back(*inline_p, mittente);
        } else {
            auto it = proposte_.find(std::get<Bytes>(p.corpo));
            if (it == proposte_.end()) throw ErroreGruppo("proposta sconosciuta nel commit");
            proposte.push_back(it->second);
        }
    }
    Applicato ap = applica_proposte(albero_, proposte, mittente, io_, adesso_s,
                                    [&](const PreSharedKeyID& id) { return trova_psk(id); }, contesto_.group_id);
    if (ap.serve_percorso && !commit.path) throw ErroreGruppo("commit senza percorso");
    if (ap.io_rimosso) {
        if (segreti) segreti_ = std::move(*segreti);
        return {Elaborato::Tipo::commit, mittente, {}, true};
    }

    Gruppo dopo(*this);
    dopo.sospeso_.reset();
    dopo.albero_ = ap.albero;
    GroupContext provvisorio = contesto_;
    provvisorio.epoch += 1;
    if (ap.estensioni) provvisorio.extensions = *ap.estensioni;
    Bytes commit_secret = zeri();
    ChiaviNodi nuove;
    if (commit.path) {
        try {
            fondi_percorso(dopo.albero_, mittente, *commit.path, contesto_.group_id);
        } catch (const ErroreAlbero& e) {
            throw ErroreGruppo(e.what());
        }
        provvisorio.tree_hash = dopo.albero_.hash_albero();
        try {
            auto aperto = apri_percorso(dopo.albero_, mittente, io_, *commit.path, chiavi_, indici(ap.nuovi),
                                        provvisorio.serializza());
            commit_secret = std::move(aperto.commit_secret);
            nuove = std::move(aperto.chiavi);
        } catch (const std::exception& e) {
            throw ErroreGruppo(std::string("percorso non decifrabile: ") + e.what());
        }
    }
    Trascrizioni t = aggiorna_trascrizioni(interim_, a);
    dopo.contesto_ = contesto_successivo(contesto_, dopo.albero_, t.confermata, ap.estensioni);
    SegretiEpoca s = programma_chiavi(init_secret_, commit_secret, psk_secret(ap.psk), dopo.contesto_);
    if (tag_conferma(s.confirmation_key, dopo.contesto_.confirmed_transcript_hash) != a.auth.confirmation_tag)
        throw ErroreGruppo("tag di conferma non valido");
    // Keys of nodes now blank or replaced by the path are gone; the path brought new ones.
    std::erase_if(dopo.chiavi_, [&](const auto& k) {
        return k.first >= numero_nodi(dopo.albero_.foglie()) || !dopo.albero_.nodo(k.first);
    });
    if (commit.path)
        for (NodeIndex p : percorso_diretto(nodo_di_foglia(mittente), dopo.albero_.foglie())) dopo.chiavi_.erase(p);
    for (auto& [nodo, chiave] : nuove) dopo.chiavi_[nodo] = std::move(chiave);
    dopo.passate_.push_front({contesto_.epoch, segreti ? std::move(*segreti) : *segreti_, sender_data_secret_, contesto_,
                              chiavi_firma(albero_), resumption_psk_});
    while (dopo.passate_.size() > politica_.epoche_passate) dopo.passate_.pop_back();
    dopo.nuova_epoca(s, a.auth.confirmation_tag);
    *this = std::move(dopo);
    return {Elaborato::Tipo::commit, mittente, {}, false};
}

Gruppo Gruppo::entra(const Welcome& welcome, const KeyPackagePrivato& mio, cripto::ByteView signature_seed,
                     std::uint64_t adesso_s, Politica politica, const OpzioniIngresso& opzioni) {
    (void)adesso_s;
    WelcomeAperto w;
    try {
        w = apri_welcome(welcome, mio.kp, mio.init_priv, [&](const PreSharedKeyID& id) -> std::optional<Bytes> {
            if (id.psktype != TipoPsk::external) return std::nullopt;
            auto it = opzioni.psk_esterne.find(id.psk_id);
            return it == opzioni.psk_esterne.end() ? std::nullopt : std::optional<Bytes>(it->second);
        });
    } catch (const ErroreWelcome& e) {
        throw ErroreGruppo(e.what());
    }
    const Extension* estensione = nullptr;
    for (const auto& e : w.info.extensions)
        if (e.extension_type == estensione_ratchet_tree) estensione = &e;
    Gruppo g;
    g.politica_ = politica;
    try {
        if (estensione) {
            g.albero_ = Albero::da_byte(estensione->extension_data);
        } else if (opzioni.albero) {
            g.albero_ = Albero::da_nodi(*opzioni.albero);
        } else {
            throw ErroreGruppo("Welcome senza albero");
        }
    } catch (const ErroreGruppo&) {
        throw;
    } catch (const std::exception& e) {
        throw ErroreGruppo(std::string("albero del Welcome non valido: ") + e.what());
    }
    const GroupContext& ctx = w.info.group_context;
    if (g.albero_.hash_albero() != ctx.tree_hash) throw ErroreGruppo("albero diverso da quello del gruppo");
    if (!g.albero_.hash_genitori_validi() || !g.albero_.firme_foglie_valide(ctx.group_id))
        throw ErroreGruppo("albero del gruppo non valido");
    const LeafNode* firmatario = g.albero_.foglia(w.info.signer);
    if (!firmatario || !firma_group_info_valida(w.info, firmatario->signature_key))
        throw ErroreGruppo("firma del Welcome non valida");

    bool trovato = false;
    for (LeafIndex i = 0; i < g.albero_.foglie(); ++i)
        if (const LeafNode* leaf = g.albero_.foglia(i); leaf && leaf->encryption_key == mio.kp.leaf_node.encryption_key &&
                                                         leaf->signature_key == mio.kp.leaf_node.signature_key) {
            g.io_ = i;
            trovato = true;
        }
    if (!trovato) throw ErroreGruppo("il Welcome non contiene questo membro");
    g.firma_seed_ = Bytes(signature_seed.begin(), signature_seed.end());
    g.chiavi_[nodo_di_foglia(g.io_)] = mio.encryption_priv;
    if (w.segreti.path_secret) {
        auto filtrato = percorso_filtrato(g.albero_, w.info.signer);
        std::vector<Bytes> pubbliche;
        for (NodeIndex p : filtrato) pubbliche.push_back(g.albero_.chiave_pubblica(p));
        auto it = std::find_if(filtrato.begin(), filtrato.end(),
                               [&](NodeIndex p) { return nel_sottoalbero(p, nodo_di_foglia(g.io_)); });
        if (it == filtrato.end()) throw ErroreGruppo("segreto di percorso senza nodo comune");
        try {
            auto aperto = deriva_da(filtrato, static_cast<std::size_t>(it - filtrato.begin()), *w.segreti.path_secret,
                                    pubbliche);
            for (auto& [nodo, chiave] : aperto.chiavi) g.chiavi_[nodo] = std::move(chiave);
        } catch (const ErroreAlbero& e) {
            throw ErroreGruppo(e.what());
        }
    }
    g.contesto_ = ctx;
    g.psk_esterne_ = opzioni.psk_esterne;
    g.nuova_epoca(w.epoca, w.info.confirmation_tag);
    return g;
}

namespace {

void scrivi_contesto_e_chiavi(Writer& w, const GroupContext& c, const std::vector<std::optional<Bytes>>& chiavi) {
    w.vector(c.serializza());
    w.u32(static_cast<std::uint32_t>(chiavi.size()));
    for (const auto& k : chiavi) {
        w.u8(k ? 1 : 0);
        if (k) w.vector(*k);
    }
}

}  // namespace

Bytes Gruppo::serializza() const {
    Writer w;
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
    if (sospeso_) w.vector(sospeso_->serializza());
    return w.take();
}

Gruppo Gruppo::carica(cripto::ByteView dati) {
    Reader r(dati);
    if (r.u32() != 1) throw ErroreGruppo("formato del gruppo salvato sconosciuto");
    Gruppo g;
    g.politica_.blocco_padding = static_cast<std::size_t>(r.u64());
    g.politica_.limiti.fuori_ordine = r.u32();
    g.politica_.limiti.distanza_massima = r.u32();
    g.politica_.epoche_passate = static_cast<std::size_t>(r.u64());
    g.politica_.solo_cifrati = r.u8() != 0;
    auto contesto = [](Reader& in) {
        Bytes data = in.vector();
        Reader c(data);
        GroupContext out = GroupContext::leggi(c);
        c.expect_end();
        return out;
    };
    g.contesto_ = contesto(r);
    g.interim_ = r.vector();
    g.albero_ = Albero::da_nodi(leggi_albero(r));
    g.io_ = r.u32();
    g.firma_seed_ = r.vector();
    for (std::uint32_t n = r.u32(); n > 0; --n) {
        NodeIndex nodo = r.u32();
        g.chiavi_[nodo] = r.vector();
    }
    for (auto* b : {&g.init_secret_, &g.sender_data_secret_, &g.exporter_secret_, &g.membership_key_,
                    &g.epoch_authenticator_, &g.resumption_psk_})
        *b = r.vector();
    g.segreti_ = SecretTree::leggi(r);
    for (std::uint32_t n = r.u32(); n > 0; --n) {
        std::uint64_t epoca = r.u64();
        SecretTree segreti = SecretTree::leggi(r);
        Bytes sds = r.vector();
        GroupContext c = contesto(r);
        std::vector<std::optional<Bytes>> chiavi(r.u32());
        for (auto& k : chiavi)
            if (r.u8() == 1) k = r.vector();
        Bytes resumption = r.vector();
        g.passate_.push_back({epoca, std::move(segreti), std::move(sds), std::move(c), std::move(chiavi),
                              std::move(resumption)});
    }
    for (std::uint32_t n = r.u32(); n > 0; --n) {
        Bytes ref = r.vector();
        Proposal p = Proposal::leggi(r);
        LeafIndex chi = r.u32();
        g.proposte_[ref] = {std::move(p), chi};
    }
    for (std::uint32_t n = r.u32(); n > 0; --n) {
        Bytes id = r.vector();
        g.psk_esterne_[id] = r.vector();
    }
    if (r.u8() == 1) g.sospeso_ = std::make_unique<Gruppo>(carica(r.vector()));
    r.expect_end();
    return g;
}

}  // namespace mls
