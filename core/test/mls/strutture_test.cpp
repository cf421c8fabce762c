// Every structure of the working group's messages vectors decodes and re-encodes
// byte for byte; damaged encodings are refused.
#include <gtest/gtest.h>

#include <functional>

#include "cripto/encoding.h"
#include "mls/strutture.h"
#include "vectors.h"

using namespace mls;

namespace {

// Decodes a whole buffer and re-encodes it.
using GiroCompleto = std::function<Bytes(cripto::ByteView)>;

// Wraps the decode and encode of one type in a common signature, so that different structures can
// share a single table. Comparing the output with the input catches a field that is read but
// dropped or normalised on the way back.
template <class T>
GiroCompleto giro() {
    return [](cripto::ByteView data) { return codifica(decodifica<T>(data)); };
}

// Here the vector holds only the proposal's body, without the type that normally precedes it. The
// type is therefore supplied by the caller and captured by value, because the returned function
// outlives this call.
GiroCompleto giro_proposta(std::uint16_t tipo) {
    return [tipo](cripto::ByteView data) {
        Reader r(data);
        Proposal p = Proposal::leggi_corpo(r, tipo);
        r.expect_end();
        Writer w;
        p.scrivi_corpo(w);
        return w.take();
    };
}

// The ratchet tree has its own read and write functions, so the check for leftover bytes that the
// round trip relies on is made here by hand.
Bytes giro_albero(cripto::ByteView data) {
    Reader r(data);
    RatchetTree albero = leggi_albero(r);
    r.expect_end();
    Writer w;
    scrivi_albero(w, albero);
    return w.take();
}

// Pairs each field of a vector case with its round trip; the table is built once, on the first
// call. Numbers 1 to 7 are the MLS proposal types in order, from add to group context extensions.
// An entry added here is picked up by the test and by its expected count.
const std::vector<std::pair<const char*, GiroCompleto>>& campi() {
    static const std::vector<std::pair<const char*, GiroCompleto>> table = {
        {"mls_welcome", giro<MLSMessage>()},
        {"mls_group_info", giro<MLSMessage>()},
        {"mls_key_package", giro<MLSMessage>()},
        {"ratchet_tree", giro_albero},
        {"group_secrets", giro<GroupSecrets>()},
        {"add_proposal", giro_proposta(1)},
        {"update_proposal", giro_proposta(2)},
        {"remove_proposal", giro_proposta(3)},
        {"pre_shared_key_proposal", giro_proposta(4)},
        {"re_init_proposal", giro_proposta(5)},
        {"external_init_proposal", giro_proposta(6)},
        {"group_context_extensions_proposal", giro_proposta(7)},
        {"commit", giro<Commit>()},
        {"public_message_application", giro<MLSMessage>()},
        {"public_message_proposal", giro<MLSMessage>()},
        {"public_message_commit", giro<MLSMessage>()},
        {"private_message", giro<MLSMessage>()},
    };
    return table;
}

}  // namespace

TEST(MlsStrutture, MessagesVectorsRoundTripByteForByte) {
    auto table = vectors::load("mls/messages.json");
    std::size_t checked = 0;
    for (const auto& caso : table.as_array())
        for (const auto& [campo, giro_completo] : campi()) {
            Bytes data = vectors::hex(caso, campo);
            // A decoder that throws is recorded under the field's name and the loop goes on, so
            // one broken structure does not hide the results of the others.
            try {
                EXPECT_EQ(cripto::to_hex(giro_completo(data)), cripto::to_hex(data)) << campo;
            } catch (const std::exception& e) {
                ADD_FAILURE() << campo << ": " << e.what();
            }
            ++checked;
        }
    // Counts cases times fields, so 3 cases would have to give 3 x 17 = 51 round trips.
    EXPECT_EQ(checked, table.as_array().size() * campi().size());
}

TEST(MlsStrutture, DamagedEncodingsAreRefused) {
    auto table = vectors::load("mls/messages.json");
    const auto& caso = table.as_array()[0];
    for (const char* campo : {"mls_welcome", "mls_key_package", "public_message_commit", "private_message"}) {
        Bytes data = vectors::hex(caso, campo);
        // One byte too few and one byte too many must both fail: a message has to fill its buffer
        // exactly.
        EXPECT_THROW(decodifica<MLSMessage>(cripto::ByteView(data).first(data.size() - 1)), ErroreCodifica) << campo;
        Bytes longer = data;
        longer.push_back(0);
        EXPECT_THROW(decodifica<MLSMessage>(longer), ErroreCodifica) << campo;
        // A message opens with a two-byte version and a two-byte wire format, both big-endian.
        // Setting byte 1 to 2 turns version 1 into 2, and setting byte 3 to 9 names a format that
        // MLS does not define.
        Bytes other_version = data;
        other_version[1] = 2;
        EXPECT_THROW(decodifica<MLSMessage>(other_version), ErroreCodifica) << campo;
        Bytes other_format = data;
        other_format[3] = 9;
        EXPECT_THROW(decodifica<MLSMessage>(other_format), ErroreCodifica) << campo;
    }
}
