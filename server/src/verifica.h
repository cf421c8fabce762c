// Proving control of a phone number: challenges signed by the server that carry their
// expiry and difficulty, the proof of work over them, SMS codes kept only as keyed
// hashes with a bounded number of attempts, and account PINs as Argon2id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cripto/bytes.h"
#include "magazzino.h"

namespace server {

constexpr int max_bit_prova = 28;  // the most a client agrees to compute


enum class EsitoSfida { valida, non_riconosciuta, scaduta, prova_insufficiente, gia_usata };
enum class EsitoCodice { giusto, errato, esaurito, assente };

class Verifica {
public:
    explicit Verifica(Magazzino& magazzino) : magazzino_(magazzino) {}

    std::string nuova_sfida(int bit);
    // Checks signature, expiry and proof, then uses the challenge up.
    EsitoSfida usa_sfida(const std::string& sfida, const std::string& prova);

    // A fresh random code for `numero`, replacing a pending one; the caller delivers it.
    std::string nuovo_codice(const std::string& numero);
    // A wrong code costs one attempt; a right one stays pending until the caller uses it up.
    EsitoCodice controlla_codice(const std::string& numero, const std::string& codice);
    void tentativo_fallito(const std::string& numero) { magazzino_.tentativo_fallito(numero); }

private:
    cripto::Bytes impronta_codice(const cripto::Bytes& sale, const std::string& numero,
                                              const std::string& codice);
    Magazzino& magazzino_;
};

std::string impronta_pin(const std::string& pin);  // Argon2id, encoded with its salt and parameters
bool pin_corretto(const std::string& impronta, const std::string& pin);

}  // namespace server
