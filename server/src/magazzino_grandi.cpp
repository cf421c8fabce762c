/*
 * Keeps the records of large files that are uploaded and fetched in pieces. crea_grande opens a
 * file with a short wait, salva_pezzo marks pieces as arrived until the file is complete, and
 * prendi_pezzo tracks which pieces each device fetched. Completion and the moment all devices have
 * the file each set a new expiry through scadenza_allegato, the rule blobs use. Deletions pass
 * through togli_grandi, which also clears the piece and fetch rows.
 */
#include "magazzino.h"
#include "regola_allegati.h"
#include "regola_grandi.h"

namespace server {

// Sums the sizes declared at creation, so unfinished files count in full. This total is separate
// from the one for blobs.
std::int64_t Magazzino::byte_grandi(const std::string& account) {
    auto q = db_.prepara("SELECT coalesce(sum(byte), 0) FROM grande WHERE account = ?");
    q.lega(1, account).passo();
    return q.intero(0);
}

bool Magazzino::crea_grande(const std::string& gid, const Identita& chi, std::int64_t byte, std::int64_t pezzi,
                            std::int64_t destinatari, std::int64_t quota) {
    return db_.transazione([&] {
        // Checked once, here: the whole size is taken from the quota before a piece arrives, and
        // salva_pezzo does not check it again.
        if (byte_grandi(chi.account) + byte > quota) return false;
        // The first expiry is just the wait for pieces; an upload that never starts lapses after
        // attesa_pezzi_ms.
        db_.prepara("INSERT INTO grande (gid, account, dispositivo, byte, pezzi, destinatari, scade) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?)")
            .lega(1, gid)
            .lega(2, chi.account)
            .lega(3, chi.dispositivo)
            .lega(4, byte)
            .lega(5, pezzi)
            .lega(6, destinatari)
            .lega(7, orologio_.adesso_ms() + attesa_pezzi_ms)
            .esegui();
        return true;
    });
}

// Also finds files whose upload is unfinished; an expired one gives nullopt.
std::optional<Grande> Magazzino::grande(const std::string& gid) {
    auto q = db_.prepara("SELECT account, byte, pezzi FROM grande WHERE gid = ? AND scade > ?");
    q.lega(1, gid).lega(2, orologio_.adesso_ms());
    if (!q.passo()) return std::nullopt;
    return Grande{q.testo(0), q.intero(1), q.intero(2)};
}

// Records that a piece has arrived. While pieces are missing each call pushes the expiry to
// attesa_pezzi_ms from now, so a slow upload lives as long as no gap between pieces reaches that
// wait. The call that fills the last gap stamps completo and switches to the normal lifetime.
bool Magazzino::salva_pezzo(const std::string& gid, std::int64_t indice) {
    const std::int64_t adesso = orologio_.adesso_ms();
    return db_.transazione([&] {
        auto q = db_.prepara("SELECT pezzi, completo FROM grande WHERE gid = ? AND scade > ?");
        q.lega(1, gid).lega(2, adesso);
        if (!q.passo()) return false;
        const std::int64_t pezzi = q.intero(0);
        // A null completo means the upload is unfinished.
        const bool era_completo = !q.nullo(1);
        q.reimposta();
        // A piece sent again is ignored here, so the count below stays one per index. Of 3 pieces,
        // receiving 0, 2 and 2 again counts 2; piece 1 then makes 3 and completes the file.
        db_.prepara("INSERT OR IGNORE INTO grande_pezzo (gid, indice) VALUES (?, ?)").lega(1, gid).lega(2, indice).esegui();
        // A piece replaced in a complete file changes none of its times.
        if (era_completo) return true;
        auto contati = db_.prepara("SELECT count(*) FROM grande_pezzo WHERE gid = ?");
        contati.lega(1, gid).passo();
        const bool completo = contati.intero(0) == pezzi;
        contati.reimposta();
        if (completo)
            db_.prepara("UPDATE grande SET completo = ?, scade = ? WHERE gid = ?")
                .lega(1, adesso)
                .lega(2, scadenza_allegato(adesso, std::nullopt))
                .lega(3, gid)
                .esegui();
        else
            db_.prepara("UPDATE grande SET scade = ? WHERE gid = ?").lega(1, adesso + attesa_pezzi_ms).lega(2, gid).esegui();
        return true;
    });
}

// An account enters the list as soon as one of its devices has fetched one piece, but a device
// leaves the count just when presi equals pezzi: with 3 of 4 pieces it is still missing.
std::int64_t Magazzino::senza_grande(const std::string& gid, const Identita& autore, std::int64_t pezzi) {
    // As for blobs (senza_allegato): a device that fetched only some pieces has not got it.
    auto q = db_.prepara(
        "SELECT count(*) FROM (SELECT account FROM grande_preso WHERE gid = ?1 UNION SELECT ?2) AS a "
        "CROSS JOIN dispositivo AS d ON d.account = a.account "
        "WHERE NOT (d.account = ?2 AND d.id = ?3) AND NOT EXISTS "
        "(SELECT 1 FROM grande_preso AS p WHERE p.gid = ?1 AND p.account = d.account AND p.dispositivo = d.id "
        "AND p.presi = ?4)");
    q.lega(1, gid).lega(2, autore.account).lega(3, autore.dispositivo).lega(4, pezzi).passo();
    return q.intero(0);
}

// Notes that a device fetches one piece. Pieces can be fetched before the upload is finished, so a
// missing piece has its own answer, pezzo_assente, apart from an unknown or expired file.
EsitoPezzo Magazzino::prendi_pezzo(const std::string& gid, std::int64_t indice, const Identita& chi) {
    const std::int64_t adesso = orologio_.adesso_ms();
    return db_.transazione([&] {
        auto q = db_.prepara(
            "SELECT account, dispositivo, pezzi, destinatari, completo, dispositivi_presi, preso_da_tutti "
            "FROM grande WHERE gid = ? AND scade > ?");
        q.lega(1, gid).lega(2, adesso);
        if (!q.passo()) return EsitoPezzo::grande_sconosciuto;
        const Identita autore{q.testo(0), q.testo(1)};
        const std::int64_t pezzi = q.intero(2), destinatari = q.intero(3);
        const std::optional<std::int64_t> completo = q.nullo(4) ? std::nullopt : std::optional(q.intero(4));
        std::int64_t dispositivi_presi = q.intero(5);
        const bool gia_preso_da_tutti = !q.nullo(6);
        q.reimposta();
        auto c_e = db_.prepara("SELECT 1 FROM grande_pezzo WHERE gid = ? AND indice = ?");
        c_e.lega(1, gid).lega(2, indice);
        if (!c_e.passo()) return EsitoPezzo::pezzo_assente;
        c_e.reimposta();

        auto presi = db_.prepara("SELECT pezzi, presi FROM grande_preso WHERE gid = ? AND account = ? AND dispositivo = ?");
        presi.lega(1, gid).lega(2, chi.account).lega(3, chi.dispositivo);
        // One bit per piece, with n the number of bits set; the two are stored together and must
        // agree.
        cripto::Bytes bit;
        std::int64_t n = 0;
        if (presi.passo()) {
            bit = presi.blob(0);
            n = presi.intero(1);
        }
        presi.reimposta();
        // A device's first fetch starts from an empty blob, which grows here with zero bytes. Ten
        // pieces need (10 + 7) / 8 = 2 bytes, and piece 9 is bit 1 of byte 1, mask 2.
        bit.resize(static_cast<std::size_t>((pezzi + 7) / 8));
        const auto byte = static_cast<std::size_t>(indice / 8);
        const auto maschera = static_cast<std::uint8_t>(1u << (indice % 8));
        // Fetching the same piece again finds its bit set and writes nothing, so n cannot count a
        // piece twice and the device cannot be counted twice.
        if ((bit[byte] & maschera) == 0) {
            bit[byte] |= maschera;
            ++n;
            db_.prepara("INSERT OR REPLACE INTO grande_preso (gid, account, dispositivo, pezzi, presi) VALUES (?, ?, ?, ?, ?)")
                .lega(1, gid)
                .lega(2, chi.account)
                .lega(3, chi.dispositivo)
                .lega_blob(4, bit)
                .lega(5, n)
                .esegui();
            // A device counts once it has every piece; the uploading one never does.
            if (n == pezzi && !(chi.account == autore.account && chi.dispositivo == autore.dispositivo)) {
                // Reached once per device, on the fetch that sets its last missing bit.
                ++dispositivi_presi;
                db_.prepara("UPDATE grande SET dispositivi_presi = ? WHERE gid = ?")
                    .lega(1, dispositivi_presi)
                    .lega(2, gid)
                    .esegui();
            }
        }
        // The lifetime is reckoned from completion, so an unfinished file must wait. The test also
        // runs on repeated fetches, and must follow the write above because senza_grande reads
        // this device's presi. Once preso_da_tutti is set, later fetches leave the expiry alone.
        if (completo && !gia_preso_da_tutti &&
            preso_da_tutti(destinatari, dispositivi_presi, [&] { return senza_grande(gid, autore, pezzi); }))
            db_.prepara("UPDATE grande SET preso_da_tutti = ?, scade = ? WHERE gid = ?")
                .lega(1, adesso)
                .lega(2, scadenza_allegato(*completo, adesso))
                .lega(3, gid)
                .esegui();
        return EsitoPezzo::preso;
    });
}

// Works on unfinished uploads too, which frees their share of the quota at once.
EsitoEliminazione Magazzino::elimina_grande(const std::string& gid, const std::string& account) {
    return db_.transazione([&] {
        auto q = db_.prepara("SELECT account FROM grande WHERE gid = ? AND scade > ?");
        q.lega(1, gid).lega(2, orologio_.adesso_ms());
        if (!q.passo()) return EsitoEliminazione::sconosciuto;
        if (q.testo(0) != account) return EsitoEliminazione::di_altri;
        q.reimposta();
        auto tolto = db_.prepara("DELETE FROM grande WHERE gid = ? RETURNING gid");
        tolto.lega(1, gid);
        togli_grandi(tolto);
        return EsitoEliminazione::eliminato;
    });
}

std::vector<std::string> Magazzino::elimina_grandi_scaduti() {
    return db_.transazione([&] {
        // Takes both abandoned uploads and complete files past their time, as the two share the
        // scade column.
        auto scaduti = db_.prepara("DELETE FROM grande WHERE scade <= ? RETURNING gid");
        scaduti.lega(1, orologio_.adesso_ms());
        return togli_grandi(scaduti);
    });
}

// Tells an unknown file (nullopt) from a known one with no pieces yet (empty list). The expiry is
// not tested, so a file counts until its row is deleted. Indices come in ascending order.
std::optional<std::vector<std::int64_t>> Magazzino::pezzi_registrati(const std::string& gid) {
    auto c_e = db_.prepara("SELECT 1 FROM grande WHERE gid = ?");
    c_e.lega(1, gid);
    if (!c_e.passo()) return std::nullopt;
    std::vector<std::int64_t> out;
    auto q = db_.prepara("SELECT indice FROM grande_pezzo WHERE gid = ? ORDER BY indice");
    q.lega(1, gid);
    while (q.passo()) out.push_back(q.intero(0));
    return out;
}

// Steps the bound DELETE to its end to gather the ids, then clears both dependent tables for each.
// It relies on the caller's transaction to keep the three tables in step.
std::vector<std::string> Magazzino::togli_grandi(Istruzione& tolti) {
    std::vector<std::string> gid;
    while (tolti.passo()) gid.push_back(tolti.testo(0));
    auto pezzi = db_.prepara("DELETE FROM grande_pezzo WHERE gid = ?");
    auto prese = db_.prepara("DELETE FROM grande_preso WHERE gid = ?");
    for (const auto& g : gid) {
        pezzi.reimposta().lega(1, g).esegui();
        prese.reimposta().lega(1, g).esegui();
    }
    return gid;
}

}  // namespace server
