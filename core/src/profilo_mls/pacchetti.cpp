/*
 * Keeps the server stocked with this device's key packages and fetches checked ones for adding
 * devices to groups. controlla decides when to refill, rifornisci builds and uploads a batch, and
 * both use `rinnovi` in the saved state to remember the batch end and the last check. Fetched
 * answers go through validi, which drops bad entries one by one, before di_account or
 * del_dispositivo applies its own rule. A refill needs the signing seed and the account id in
 * place, or it throws.
 */
#include "profilo_mls/pacchetti.h"

#include <algorithm>
#include <boost/json.hpp>

#include "cripto/encoding.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/identita_mls.h"
#include "sicurezza/chiavi.h"

namespace pacchetti {

using cripto::Bytes;

namespace {

// Keys of `rinnovi`: the end of the oldest batch on the server with the number of
// batches, and the time of the last check.
const char* lotti = "pacchetti";
const char* ultimo_controllo = "pacchetti_controllo";

}  // namespace

void controlla(Sessione& s) {
    if (!s.stato().token) return;
    auto& rinnovi = s.stato().rinnovi;
    const auto adesso = static_cast<std::int64_t>(s.nucleo().orologio().adesso_s());
    // A stored time later than now, after the clock was set back, does not count as recent, so the
    // check runs instead of waiting for the clock to catch up.
    if (auto c = rinnovi.find(ultimo_controllo);
        c != rinnovi.end() && c->second.first <= adesso && adesso - c->second.first < controllo_ogni_s)
        return;
    const auto lotto = rinnovi.find(lotti);
    // A batch lasts 84 days and the margin is 7, so replacement starts 77 days after it was made.
    if (lotto != rinnovi.end() && adesso + sostituisci_prima_s >= lotto->second.first) rifornisci(s, true, true);
    else rifornisci(s, false);
    // Reached only when the refill did not throw, so a failed one is tried again at the next pass,
    // not an hour later.
    rinnovi[ultimo_controllo] = {adesso, 0};
    s.salva();
}

void rifornisci(Sessione& s, bool forzato, bool sostituisci) {
    auto server = s.server_api();
    if (!forzato) {
        const json::value io = server.leggi("/v1/io");
        const auto* n = io.is_object() ? io.as_object().if_contains("keyPackage") : nullptr;
        // With 9 left a batch is added, with 10 it is not; an answer without an integer count also
        // leads to a refill.
        if (n && n->is_int64() && n->as_int64() > soglia) return;
    }
    const Bytes seme = identita::seme_firma(s.mls());
    const mls::Credential credenziale = identita::credenziale(s.stato());
    const auto adesso = static_cast<std::int64_t>(s.nucleo().orologio().adesso_s());
    // The start lies an hour back so that a peer whose clock is slightly behind still accepts the
    // package; the floor of 0 keeps a negative time from wrapping to a huge unsigned one.
    const mls::Lifetime durata{static_cast<std::uint64_t>(std::max<std::int64_t>(0, adesso - anticipo_s)),
                               static_cast<std::uint64_t>(adesso + durata_s)};
    json::array lista;
    for (std::size_t i = 0; i < per_lotto; ++i) {
        mls::KeyPackagePrivato kp;
        try {
            kp = mls::crea_key_package(credenziale, seme, durata, s.nucleo().casuale());
        } catch (const std::exception& e) {
            throw ErroreChiamata(std::string("KeyPackage: ") + e.what(), 0);
        }
        mls::salva_key_package(s.mls(), kp);
        lista.emplace_back(cripto::to_base64(mls::codifica(kp.kp)));
    }
    s.salva();
    json::object corpo{{"lista", std::move(lista)}};
    if (sostituisci) corpo["sostituisci"] = true;
    server.chiama("/v1/keypackages", corpo);
    auto& rinnovi = s.stato().rinnovi;
    const auto fine = static_cast<std::int64_t>(durata.not_after);
    // The earliest end is kept: a batch ending at 5000 added to {1000, 2} gives {1000, 3}. A
    // replacement starts again at {its end, 1}.
    if (auto lotto = rinnovi.find(lotti); lotto != rinnovi.end() && !sostituisci)
        lotto->second = {std::min(lotto->second.first, fine), lotto->second.second + 1};
    else
        rinnovi[lotti] = {fine, 1};
    s.salva();
}

namespace {

// The checked key packages of an answer's `kps` that belong to `account`.
std::vector<PacchettoDi> validi(Sessione& s, const json::value& risposta, const std::string& account) {
    std::vector<PacchettoDi> out;
    const auto* kps = risposta.is_object() ? risposta.as_object().if_contains("kps") : nullptr;
    if (!kps || !kps->is_array()) return out;
    for (const auto& voce : kps->as_array()) {
        // The try is inside the loop, so one malformed or expired entry costs only itself.
        try {
            const auto& o = voce.as_object();
            const auto* d = o.if_contains("d");
            const std::string dispositivo = d && d->is_string() ? std::string(d->as_string()) : "-";
            const Bytes dati = cripto::from_base64(o.at("kp").as_string());
            auto kp = mls::decodifica<mls::KeyPackage>(dati);
            mls::valida_key_package(kp, s.nucleo().orologio().adesso_s());
            auto membro = identita::leggi_membro(kp.leaf_node.credential, kp.leaf_node.signature_key);
            // The answer's account and device labels must match what the leaf's credential proves;
            // a missing "d" stands for "-", the principal device.
            if (!membro || membro->account != account || membro->dispositivo != dispositivo) continue;
            out.push_back({std::move(kp), dispositivo, std::move(membro->chiave_account)});
        } catch (const std::exception&) {
            // not a key package of this account: dropped
        }
    }
    return out;
}

}  // namespace

std::vector<PacchettoDi> di_account(Sessione& s, const std::string& account, bool per_gruppo) {
    // Checked before the id becomes part of the request path.
    if (!identita::account_valido(account)) throw ErroreChiamata(irraggiungibile, 404);
    auto server = s.server_api();
    std::string percorso = "/v1/keypackages/" + account + "?tutti=1";
    if (per_gruppo) percorso += "&scopo=gruppo";
    auto trovati = validi(s, server.leggi(percorso), account);
    if (trovati.empty()) throw ErroreChiamata(irraggiungibile, 404);
    // A key package made under another key is used, but not silently: as a change seen
    // in synchronisation, the chats shared with the account say so.
    for (const auto& p : trovati) sicurezza::controlla_chiave(s, account, p.chiave_account);
    return trovati;
}

std::vector<mls::KeyPackage> del_dispositivo(Sessione& s, const std::string& dispositivo, std::size_t n,
                                             cripto::ByteView chiave_firma) {
    auto server = s.server_api();
    const std::string account = s.stato().id.value_or("");
    const auto risposta =
        server.leggi("/v1/keypackages/" + account + "?disp=" + dispositivo + "&n=" + std::to_string(n));
    std::vector<mls::KeyPackage> out;
    // The lengths are compared too, so a package signed with any other key is left out even when
    // its credential names the right device.
    for (auto& p : validi(s, risposta, account))
        if (p.dispositivo == dispositivo && std::equal(p.kp.leaf_node.signature_key.begin(),
                                                       p.kp.leaf_node.signature_key.end(), chiave_firma.begin(),
                                                       chiave_firma.end()))
            out.push_back(std::move(p.kp));
    return out;
}

}  // namespace pacchetti
