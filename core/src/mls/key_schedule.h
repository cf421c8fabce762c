// The group context and the key schedule (RFC 9420, section 8), and the exporter.
#pragma once

#include <cstdint>
#include <string_view>

#include "cripto/bytes.h"
#include "mls/codec.h"

namespace mls {

inline constexpr std::uint16_t versione_mls10 = 1;
inline constexpr std::uint16_t suite_1 = 1;  // MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519

struct GroupContext {
    std::uint16_t cipher_suite = suite_1;
    Bytes group_id;
    std::uint64_t epoch = 0;
    Bytes tree_hash;
    Bytes confirmed_transcript_hash;
    Bytes extensions;  // the serialised content of extensions<V>

    Bytes serializza() const;
    static GroupContext leggi(Reader& r);
};

struct SegretiEpoca {
    Bytes joiner_secret;
    Bytes welcome_secret;
    Bytes sender_data_secret;
    Bytes encryption_secret;
    Bytes exporter_secret;
    Bytes external_secret;
    Bytes confirmation_key;
    Bytes membership_key;
    Bytes resumption_psk;
    Bytes epoch_authenticator;
    Bytes init_secret;  // for the next epoch

    // MLS-Exporter(label, context, length)
    Bytes esporta(std::string_view label, cripto::ByteView context, std::uint16_t length) const;
    Bytes external_pub() const;
};

// MLS-Exporter(label, context, length) over an epoch's exporter secret.
Bytes esporta(cripto::ByteView exporter_secret, std::string_view label, cripto::ByteView context,
              std::uint16_t length);

// A member's step from the previous epoch's init secret.
SegretiEpoca programma_chiavi(cripto::ByteView init_secret, cripto::ByteView commit_secret,
                              cripto::ByteView psk_secret, const GroupContext& contesto);
// A joiner's start from the joiner secret of a Welcome.
SegretiEpoca da_joiner_secret(cripto::ByteView joiner_secret, cripto::ByteView psk_secret,
                              const GroupContext& contesto);

}  // namespace mls
