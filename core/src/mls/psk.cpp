/*
 * Folds a list of PSKs into one secret through chained HKDF steps, each feeding the next, so the
 * order of the list matters.
 */
#include "mls/psk.h"

#include "cripto/hash.h"
#include "mls/labels.h"

namespace mls {

Bytes psk_secret(const std::vector<PskNota>& psks) {
    Bytes segreto(hash_size, 0);
    for (std::size_t i = 0; i < psks.size(); ++i) {
        Writer label;  // PSKLabel
        psks[i].id.scrivi(label);
        // Position and total are bound in: two PSKs use (0, 2) and (1, 2).
        label.u16(static_cast<std::uint16_t>(i));
        label.u16(static_cast<std::uint16_t>(psks.size()));
        Bytes estratto = cripto::hkdf_extract(Bytes(hash_size, 0), psks[i].valore);
        Bytes input = expand_with_label(estratto, "derived psk", label.bytes(), hash_size);
        segreto = cripto::hkdf_extract(input, segreto);
    }
    return segreto;
}

}  // namespace mls
