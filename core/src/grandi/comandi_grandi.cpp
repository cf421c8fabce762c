/*
 * Sends and fetches large files as separately encrypted pieces. A send is a job in the saved
 * state: `inizia` reserves room on the server and makes the keys, `carica_pezzo` uploads a piece
 * and records its fingerprint, and `fine` turns the full set into an attachment message and drops
 * the job. Piece transfers run outside the lock: what they need is copied under `con_blocco`, and
 * the state is looked up again afterwards, because the job may have been cancelled meanwhile.
 * Downloads have no job and take everything from the stored message.
 */
#include "grandi/comandi_grandi.h"

#include <boost/json.hpp>
#include <utility>

#include "allegati/invio_allegato.h"
#include "allegati/record.h"
#include "cripto/encoding.h"
#include "grandi/pezzi.h"
#include "invio/azione.h"
#include "invio/invio.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "nucleo/nucleo.h"
#include "vari/testo.h"

#ifndef __EMSCRIPTEN__
#include <filesystem>
#include <fstream>
#endif

namespace grandi {
namespace {

using messaggi::intero_di;
using messaggi::vero_di;

constexpr const char* sconosciuto = "Invio del file grande non trovato";
constexpr const char* gia_in_corso = "Operazione già in corso";
constexpr const char* gia_completo = "Caricamento già completo";
constexpr const char* mancano = "Mancano le impronte di alcuni pezzi del file grande";
constexpr const char* nel_browser = "Usa i comandi a pezzi nel browser";
constexpr const char* messaggio_sconosciuto = "Messaggio con file grande non trovato";
// Jobs waiting at once: each holds a server reservation of up to 2 GiB.
constexpr std::size_t max_lavori = 20;

// The form `inizia` gives to job ids: 16 random bytes written as 32 hexadecimal digits.
bool job_valido(std::string_view id) { return testo::esadecimale(id, 32); }

// A malformed id and an unknown one give the same 404. The result refers into the state itself, so
// it may be used only under the lock and until the job is erased.
json::object& lavoro_di(Sessione& s, const std::string& job) {
    json::value* v = job_valido(job) ? s.stato().grandi.if_contains(job) : nullptr;
    if (!v || !v->is_object()) throw ErroreChiamata(sconosciuto, 404);
    return v->as_object();
}

cripto::Bytes base64(const json::object& o, const char* campo) {
    try {
        return cripto::from_base64(stringa_di(o, campo));
    } catch (const cripto::CryptoError&) {
        throw ErroreChiamata("allegato non valido", 400);
    }
}

// What moving one piece needs, copied under the lock.
struct Chiavi {
    std::string gid;
    cripto::Bytes chiave, prefisso;
    std::int64_t byte = 0, pezzi = 0;
    std::string token;
};

// Serves both a job and a stored attachment, since the two share these field names. The gid is
// checked because it goes into request paths, and the piece count must follow from the byte count
// because piece sizes are later worked out from both.
Chiavi chiavi_di(Sessione& s, const json::object& r) {
    Chiavi c{stringa_di(r, "gid"), base64(r, "chiave"), base64(r, "nonce"), intero_di(r, "byte"), intero_di(r, "pezzi"),
             trasporto::token_richiesto(s.stato())};
    if (!allegati::aid_valido(c.gid) || c.pezzi != numero_pezzi(c.byte)) throw ErroreChiamata("allegato non valido", 400);
    return c;
}

// Creates the object when it is missing or of another type, so calling this can change the record.
json::object& impronte_di(json::object& r) {
    json::value& v = r["impronte"];
    if (!v.is_object()) v = json::object{};
    return v.as_object();
}

// The job's in-memory mark for the length of one operation; taken under the lock.
class Occupato {
public:
    // Does not take the mark itself: `segna` must have succeeded just before, otherwise the
    // destructor would clear the mark of another operation. The destructor also runs when an
    // exception leaves the scope, so a failed upload does not leave the job busy.
    Occupato(Nucleo& n, std::string job) : n_(n), job_(std::move(job)) {}
    Occupato(const Occupato&) = delete;
    Occupato& operator=(const Occupato&) = delete;
    ~Occupato() { n_.grandi_in_uso.togli(job_); }

private:
    Nucleo& n_;
    std::string job_;
};

// A second operation on the same job is refused at once with 409; it does not wait for the first.
void segna(Nucleo& n, const std::string& job) {
    if (!n.grandi_in_uso.segna(job)) throw ErroreChiamata(gia_in_corso, 409);
}

// Piece i of the job: encrypted and uploaded once, its fingerprint kept and saved.
json::value carica_pezzo(Nucleo& n, const std::string& job, std::int64_t i, cripto::ByteView chiaro) {
    Chiavi c;
    bool fatto = false;
    // `segna` has to stay the last step in this block. The guard that clears the mark is built
    // only after the block, so a check that threw after marking would leave the job busy.
    n.con_blocco([&](Sessione& s) {
        json::object& r = lavoro_di(s, job);
        if (vero_di(r, "pronto")) throw ErroreChiamata(gia_completo, 409);
        c = chiavi_di(s, r);
        if (i < 0 || i >= c.pezzi) throw ErroreChiamata("Pezzo fuori dal file", 400);
        fatto = impronte_di(r).contains(std::to_string(i));
        segna(n, job);
    });
    Occupato occupato(n, job);
    // Comes before the size check, so the bytes of a repeated piece are not looked at, and `gia`
    // tells the caller that nothing was uploaded this time.
    if (fatto) return json::object{{"ok", true}, {"gia", true}};
    if (static_cast<std::int64_t>(chiaro.size()) != misura_pezzo(c.byte, i))
        throw ErroreChiamata("Il pezzo non ha la dimensione attesa", 400);
    const cripto::Bytes cifrato = cifra_pezzo(c.chiave, c.prefisso, i, c.pezzi, chiaro);
    n.server_api(c.token).carica("/v1/grandi/" + c.gid + "/" + std::to_string(i), cifrato);
    // Taken over the clear bytes; on download the same value is handed to `decifra_pezzo` with the
    // piece.
    const std::string hash = impronta(chiaro);
    return n.con_blocco([&](Sessione& s) -> json::value {
        // The lock was free during the upload, so `annulla` may have erased the job. A fresh
        // lookup avoids a reference to a record that is gone, and turns the case into a 409.
        json::value* v = s.stato().grandi.if_contains(job);
        if (!v || !v->is_object()) throw ErroreChiamata("Invio annullato", 409);
        json::object& r = v->as_object();
        json::object& impronte = impronte_di(r);
        impronte[std::to_string(i)] = hash;
        // Counting is enough: indices were checked to lie from 0 to pezzi - 1, and a repeated
        // index replaces its own entry. With 5 pieces, 5 entries can only be 0 to 4.
        if (static_cast<std::int64_t>(impronte.size()) == c.pezzi) r["pronto"] = true;
        s.salva();
        return json::object{{"ok", true}};
    });
}

// A large file of a stored message, as its record describes it.
struct Descrittore {
    Chiavi c;
    json::array impronte;
    bool scaricato = false;  // its last piece was fetched here
};

// Copies everything a download needs under one lock, so the transfer can run without it. A missing
// chat, a missing message, a deleted one and one without a large file all give the same 404.
Descrittore descrittore(Nucleo& n, const std::string& chat_id, const std::string& id) {
    return n.con_blocco([&](Sessione& s) {
        const json::object* chat = messaggi::trova_chat(std::as_const(s.stato()), chat_id);
        const std::ptrdiff_t i = chat ? messaggi::indice_messaggio(*chat, id) : -1;
        if (i < 0) throw ErroreChiamata(messaggio_sconosciuto, 404);
        const json::object* m = chat->at("messaggi").as_array()[static_cast<std::size_t>(i)].if_object();
        const json::object* a = m ? allegati::di(*m) : nullptr;
        if (!a || !vero_di(*a, "grande") || vero_di(*m, "eliminato")) throw ErroreChiamata(messaggio_sconosciuto, 404);
        Descrittore d{chiavi_di(s, *a), {}, vero_di(*a, "scaricato")};
        if (const auto* imp = a->if_contains("impronte"); imp && imp->is_array()) d.impronte = imp->get_array();
        // With one fingerprint for each piece guaranteed here, `scarica_pezzo` can index the list
        // after checking only the piece number.
        if (static_cast<std::int64_t>(d.impronte.size()) != d.c.pezzi) throw ErroreChiamata("allegato non valido", 400);
        return d;
    });
}

cripto::Bytes scarica_pezzo(Nucleo& n, const Descrittore& d, std::int64_t i) {
    if (i < 0 || i >= d.c.pezzi) throw ErroreChiamata("Pezzo fuori dal file", 400);
    // The expected clear size plus one tag is all an encrypted piece can take, so this is the
    // limit given to the download.
    const auto limite = static_cast<std::size_t>(misura_pezzo(d.c.byte, i) + tag);
    const cripto::Bytes cifrato = n.server_api(d.c.token).scarica("/v1/grandi/" + d.c.gid + "/" + std::to_string(i), limite);
    const auto& hash = d.impronte[static_cast<std::size_t>(i)];
    return decifra_pezzo(d.c.chiave, d.c.prefisso, i, d.c.pezzi, cifrato, hash.is_string() ? std::string(hash.get_string()) : "");
}

// The last piece was fetched: the file is the user's now (the page fetches in order).
void segna_scaricato(Nucleo& n, const std::string& chat, const std::string& id) {
    n.con_blocco([&](Sessione& s) {
        json::object* a = allegati::di(messaggi::messaggio_della_chat(s, chat, id));
        // Saves only on the first change: fetching the last piece again writes nothing.
        if (a && !vero_di(*a, "scaricato")) {
            (*a)["scaricato"] = true;
            s.salva();
        }
    });
}

// What callers may see of a job: the key, the nonce and the gid are left out. `fatti` is the
// number of fingerprints recorded so far, 0 when there are none.
json::object vista_lavoro(const std::string& job, const json::object& r) {
    const auto* imp = r.if_contains("impronte");
    return json::object{{"job", job},
                        {"chat", stringa_di(r, "chat")},
                        {"tipo", stringa_di(r, "tipo")},
                        {"nome", stringa_di(r, "nome")},
                        {"mime", stringa_di(r, "mime")},
                        {"byte", intero_di(r, "byte")},
                        {"pezzi", intero_di(r, "pezzi")},
                        {"fatti", imp && imp->is_object() ? static_cast<std::int64_t>(imp->get_object().size()) : 0},
                        {"pronto", vero_di(r, "pronto")}};
}

#ifndef __EMSCRIPTEN__
// The whole file, piece by piece, into `percorso` (through a temporary file beside it).
json::value scrivi_file(Nucleo& n, const Descrittore& d, const std::filesystem::path& percorso) {
    // The final name appears only after all pieces have been fetched and written, so a failure
    // halfway leaves a file already at `percorso` as it was. Being in the same directory, the
    // rename does not have to cross file systems.
    const std::filesystem::path provvisorio = percorso.string() + ".parziale";
    {
        // Truncating discards what an earlier failed attempt may have left under this name; the
        // download starts again from piece 0.
        std::ofstream out(provvisorio, std::ios::binary | std::ios::trunc);
        if (!out) throw ErroreChiamata("Impossibile scrivere il file", 0);
        for (std::int64_t i = 0; i < d.c.pezzi; ++i) {
            const cripto::Bytes chiaro = scarica_pezzo(n, d, i);
            out.write(reinterpret_cast<const char*>(chiaro.data()), static_cast<std::streamsize>(chiaro.size()));
            if (!out) throw ErroreChiamata("Impossibile scrivere il file", 0);
        }
    }
    // The stream went out of scope above, so the file is closed before it is renamed.
    std::filesystem::rename(provvisorio, percorso);
    return json::object{{"ok", true}, {"percorso", percorso.string()}, {"byte", d.c.byte}};
}
#endif

}  // namespace

// Checks the request and copies the token under the lock, asks the server for room without it,
// then takes the lock again to store the job. If the reservation fails nothing has been saved, so
// there is no job to clean up.
std::string inizia(Nucleo& n, const Dati& d) {
    return protetto([&]() -> json::value {
        const std::string chat_id = d.stringa("chat");
        const std::string tipo = d.stringa("tipo").empty() ? "file" : d.stringa("tipo");
        if (!allegati::tipo_valido(tipo)) throw ErroreChiamata(allegati::tipo_non_valido, 400);
        const std::int64_t byte = d.intero("byte");
        const std::int64_t pezzi = numero_pezzi(byte);
        json::object r{{"chat", chat_id},
                       {"tipo", tipo},
                       {"nome", allegati::nome_pulito(d.stringa("nome"))},
                       {"mime", allegati::mime_pulito(d.stringa("mime"))},
                       {"byte", byte},
                       {"pezzi", pezzi},
                       {"didascalia", testo::primi_caratteri(d.stringa("didascalia"), allegati::max_didascalia)},
                       {"argomento", d.stringa("argomento")},
                       {"impronte", json::object{}},
                       {"pronto", false}};
        std::int64_t destinatari = 1;
        std::string token;
        n.con_blocco([&](Sessione& s) {
            const json::object* chat = messaggi::trova_chat(std::as_const(s.stato()), chat_id);
            if (!chat) throw ErroreChiamata("Chat non trovata", 404);
            if (stringa_di(*chat, "tipo") == messaggi::chat_salvati)
                throw ErroreChiamata("Per i file grandi nei Messaggi salvati serve l'app", 400);
            if (s.stato().grandi.size() >= max_lavori) throw ErroreChiamata("Troppi invii di file grandi in corso", 429);
            // The group's rules before anything goes up; the finish checks them again.
            json::object prova{{"t", "allegato"}, {"allegato", json::object{{"tipo", tipo}}}};
            if (!stringa_di(r, "argomento").empty()) prova["arg"] = r["argomento"];
            messaggi::controlla_diritti(s, *chat, prova);
            destinatari = allegati::dispositivi_destinatari(s, *chat);
            token = trasporto::token_richiesto(s.stato());
        });
        // The server is told the encrypted size, since each piece grows by one tag: a file of 3
        // pieces reserves its clear bytes plus 3 times `tag`.
        const json::value risposta = n.server_api(token).chiama(
            "/v1/grandi", json::object{{"byte", byte + tag * pezzi}, {"pezzi", pezzi}, {"destinatari", destinatari}});
        const auto* gid = risposta.is_object() ? risposta.get_object().if_contains("gid") : nullptr;
        // The gid comes from the server and becomes part of later request paths, so its form is
        // checked before the job is stored.
        if (!gid || !gid->is_string() || !allegati::aid_valido(gid->get_string()))
            throw ErroreChiamata("Identificativo del file grande non valido", 0);
        const std::string job = cripto::to_hex(n.casuale().bytes(16));
        r["id"] = job;
        r["gid"] = gid->get_string();
        // The key and the nonce prefix are drawn anew for each job. All its pieces share them, and
        // what tells the pieces apart in `cifra_pezzo` is the piece number.
        r["chiave"] = cripto::to_base64(n.casuale().bytes(32));
        r["nonce"] = cripto::to_base64(n.casuale().bytes(8));
        n.con_blocco([&](Sessione& s) {
            s.stato().grandi[job] = std::move(r);
            s.salva();
        });
        // The caller needs `pezzo` to cut the file where `invia_file` does: piece n starts at n
        // times that size.
        return json::object{{"job", job}, {"pezzi", pezzi}, {"pezzo", dimensione_pezzo}};
    });
}

std::string pezzo(Nucleo& n, const Dati& d) {
    return protetto([&]() -> json::value {
        const cripto::Bytes chiaro = allegati::dati_della_chiamata(n, d.stringa_opzionale("dati"));
        return carica_pezzo(n, d.stringa("job"), d.intero("n"), chiaro);
    });
}

std::string fine(Nucleo& n, const Dati& d) {
    return protetto([&]() -> json::value {
        const std::string job = d.stringa("job");
        return n.con_blocco([&](Sessione& s) -> json::value {
            // A copy, so the record in the state stays whole until the message has been sent. If
            // any step below throws, the job and its fingerprints are still there and the call can
            // be repeated.
            json::object r = lavoro_di(s, job);
            // Fails with 409 while a piece of this job is still being uploaded, so the message
            // cannot be built in the middle of a transfer.
            segna(n, job);
            Occupato occupato(n, job);
            const Chiavi c = chiavi_di(s, r);
            const json::object& impronte = impronte_di(r);
            // The fingerprints are keyed by piece number as text and may have arrived in any
            // order, while the message carries a plain list where position is the piece number.
            // Keys "2", "0", "1" become entries 0, 1, 2, and a gap stops the send. `pronto` is not
            // consulted: this loop is the check.
            json::array ordinate;
            for (std::int64_t i = 0; i < c.pezzi; ++i) {
                const auto* h = impronte.if_contains(std::to_string(i));
                if (!h || !h->is_string()) throw ErroreChiamata(mancano, 400);
                ordinate.push_back(*h);
            }
            const std::string chat_id = stringa_di(r, "chat");
            // The chat was checked when the job began, but it may have gone during the upload.
            if (!messaggi::trova_chat(std::as_const(s.stato()), chat_id))
                throw ErroreChiamata("La chat non è più disponibile", 400);
            // These are the fields that `chiavi_di` and `descrittore` read back when the file is
            // fetched.
            const auto allegato = allegati::normalizza(json::object{{"tipo", r["tipo"]},
                                                                    {"nome", r["nome"]},
                                                                    {"mime", r["mime"]},
                                                                    {"grande", true},
                                                                    {"gid", c.gid},
                                                                    {"byte", c.byte},
                                                                    {"pezzi", c.pezzi},
                                                                    {"pezzo", dimensione_pezzo},
                                                                    {"chiave", r["chiave"]},
                                                                    {"nonce", r["nonce"]},
                                                                    {"impronte", std::move(ordinate)}});
            if (!allegato) throw ErroreChiamata("allegato non valido", 400);
            messaggi::OpzioniTesto o;
            o.argomento = stringa_di(r, "argomento");
            json::object payload = messaggi::payload_testo(s, chat_id, stringa_di(r, "didascalia"), o);
            // `payload_testo` builds the payload around the caption; setting the type and the
            // attachment afterwards turns it into an attachment message.
            payload["t"] = "allegato";
            payload["allegato"] = *allegato;
            json::object esito = messaggi::invia_messaggio(s, chat_id, std::move(payload));
            s.stato().grandi.erase(job);
            s.salva();
            return esito;
        });
    });
}

std::string stato(Nucleo& n, const Dati& d) {
    return protetto([&]() -> json::value {
        // A received (or sent) file's download: "fatto" once its last piece was fetched.
        if (d.campo("job") == nullptr)
            return json::object{{"stato", descrittore(n, d.stringa("chat"), d.stringa("id")).scaricato ? "fatto" : "da_scaricare"}};
        const std::string job = d.stringa("job");
        return n.con_blocco([&](Sessione& s) -> json::value {
            // Has to come before `lavoro_di`, which would answer 404 for an erased job. The record
            // of cancelled jobs is held by `Nucleo`, not in the saved state, and a job still in
            // `grandi` takes precedence over it.
            if (job_valido(job) && !s.stato().grandi.contains(job) && n.grandi_annullati.segnato(job))
                return json::object{{"stato", "annullato"}};
            const json::object v = vista_lavoro(job, lavoro_di(s, job));
            return json::object{{"stato", v.at("pronto").as_bool() ? "pronto" : "caricamento"},
                                {"fatti", v.at("fatti")},
                                {"pezzi", v.at("pezzi")},
                                {"byte", v.at("byte")}};
        });
    });
}

std::string annulla(Nucleo& n, const Dati& d) {
    return protetto([&]() -> json::value {
        // A download keeps nothing in the core: there is nothing to stop but the message's check.
        if (d.campo("job") == nullptr) {
            descrittore(n, d.stringa("chat"), d.stringa("id"));
            return json::object{{"ok", true}};
        }
        const std::string job = d.stringa("job");
        std::string gid, token;
        n.con_blocco([&](Sessione& s) {
            const json::object& r = lavoro_di(s, job);
            // Copied before the erase below, which destroys the record `r` refers to.
            gid = stringa_di(r, "gid");
            token = trasporto::token_richiesto(s.stato());
            // The busy mark is not checked, so a job can be cancelled during an upload;
            // `carica_pezzo` then finds it gone and answers 409.
            s.stato().grandi.erase(job);
            s.salva();
            n.grandi_annullati.segna(job);
        });
        // The pieces already up go now; if that fails they expire on the server.
        if (allegati::aid_valido(gid)) {
            try {
                n.server_api(token).elimina("/v1/grandi/" + gid);
            } catch (const ErroreChiamata&) {
            }
        }
        return json::object{{"ok", true}};
    });
}

std::string in_corso(Nucleo& n, const Dati&) {
    return n.bloccato([&](Sessione& s) -> json::value {
        json::array lavori;
        // An entry that is not an object is left out, so it does not make the whole list fail.
        for (const auto& [job, r] : s.stato().grandi)
            if (r.is_object()) lavori.push_back(vista_lavoro(std::string(job), r.get_object()));
        return json::object{{"lavori", std::move(lavori)}};
    });
}

std::string pezzo_scarica(Nucleo& n, const Dati& d) {
    return protetto([&]() -> json::value {
        const std::string chat = d.stringa("chat"), id = d.stringa("id");
        const Descrittore desc = descrittore(n, chat, id);
        const std::int64_t i = d.intero("n");
        json::object out{{"dati", cripto::to_base64(scarica_pezzo(n, desc, i))}};
        // Reached only when the piece was fetched and decrypted, as a failure above throws first.
        // With 4 pieces the last is n = 3; no count of the earlier ones is kept.
        if (i == desc.c.pezzi - 1) segna_scaricato(n, chat, id);
        return out;
    });
}

#ifdef __EMSCRIPTEN__
// These commands work on local file paths, which this build does not handle, so they answer with
// an error naming the piece commands.
std::string invia_file(Nucleo&, const Dati&) { return risposta_errore(nel_browser, 400); }
std::string scarica(Nucleo&, const Dati&) { return risposta_errore(nel_browser, 400); }
std::string salva(Nucleo&, const Dati&) { return risposta_errore(nel_browser, 400); }
#else
std::string invia_file(Nucleo& n, const Dati& d) {
    return protetto([&]() -> json::value {
        const std::string job = d.stringa("job");
        std::int64_t byte = 0, pezzi = 0;
        json::object fatti;
        n.con_blocco([&](Sessione& s) {
            json::object& r = lavoro_di(s, job);
            byte = intero_di(r, "byte");
            pezzi = intero_di(r, "pezzi");
            // A snapshot of what is already up lets an interrupted send resume: with pieces 0 and
            // 1 of 4 recorded, the loop reads and uploads only 2 and 3.
            fatti = impronte_di(r);
        });
        // Opened at its end so that `tellg` gives the size.
        std::ifstream in(d.stringa("percorso"), std::ios::binary | std::ios::ate);
        if (!in) throw ErroreChiamata("File locale non leggibile", 400);
        // Piece sizes are worked out from the byte count recorded by `inizia`, so a file of
        // another length would not match them.
        if (static_cast<std::int64_t>(in.tellg()) != byte)
            throw ErroreChiamata("Il file non ha la dimensione dell'invio", 400);
        for (std::int64_t i = 0; i < pezzi; ++i) {
            if (fatti.contains(std::to_string(i))) continue;
            cripto::Bytes chiaro(static_cast<std::size_t>(misura_pezzo(byte, i)));
            // The position is set for each piece because skipped ones are not read, and the next
            // read would otherwise start too early.
            in.seekg(i * dimensione_pezzo);
            in.read(reinterpret_cast<char*>(chiaro.data()), static_cast<std::streamsize>(chiaro.size()));
            if (!in) throw ErroreChiamata("File locale non leggibile", 400);
            // Takes the lock by itself, which is why this loop runs outside `con_blocco`. The
            // first failure ends the loop, but the pieces before it are already saved, so a new
            // call goes on from there.
            carica_pezzo(n, job, i, chiaro);
        }
        return json::object{{"ok", true}};
    });
}

std::string scarica(Nucleo& n, const Dati& d) {
    return protetto([&]() -> json::value {
        const Descrittore desc = descrittore(n, d.stringa("chat"), d.stringa("id"));
        const auto cartella = std::filesystem::temp_directory_path() / "orvena-grandi";
        std::filesystem::create_directories(cartella);
        // Named after the gid that `chiavi_di` checked, not after the name in the message, so
        // downloading the same file again ends at the same path.
        return scrivi_file(n, desc, cartella / desc.c.gid);
    });
}

std::string salva(Nucleo& n, const Dati& d) {
    return protetto([&]() -> json::value {
        const std::string percorso = d.stringa("percorso");
        if (percorso.empty()) throw ErroreChiamata("Percorso mancante", 400);
        return scrivi_file(n, descrittore(n, d.stringa("chat"), d.stringa("id")), percorso);
    });
}
#endif

}  // namespace grandi
