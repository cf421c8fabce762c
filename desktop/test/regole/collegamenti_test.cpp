/*
 * Checks which links are admitted, one by one and as a filtered list. The admitted ones are the
 * exact prefix followed by 32 lowercase hexadecimal digits and nothing more.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regole/collegamenti.h"

using namespace orvena::desktop;

namespace {

const std::string prefisso = "divodidira://social/web?s=";
const std::string codice = "0123456789abcdef0123456789abcdef";

}  // namespace

// Some refused rows have exactly the length of a valid link, such as the one with a leading space
// and 31 digits, so a check of the length alone would not pass this table.
TEST(LinkAmmesso, Table) {
    struct Case {
        std::string link;
        bool ammesso;
    } cases[] = {
        {prefisso + codice, true},
        {prefisso + std::string(32, 'f'), true},
        {prefisso + "0123456789ABCDEF0123456789abcdef", false},
        {prefisso + codice.substr(1), false},
        {prefisso + codice + "0", false},
        {prefisso + codice + "&x=1", false},
        {prefisso + codice.substr(0, 31) + "g", false},
        {prefisso + codice.substr(0, 31) + " ", false},
        {"divodidira://social/qr?s=" + codice, false},
        {"divodidira://gruppo/invito?s=" + codice, false},
        {"DIVODIDIRA://social/web?s=" + codice, false},
        {"https://social/web?s=" + codice, false},
        {" " + prefisso + codice.substr(1), false},
        {prefisso, false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(link_ammesso(c.link), c.ammesso) << c.link;
}

// Five links go in and three come out: the first has another address and the third an uppercase A
// in its code. The repeated link stays twice, so the filter must not remove duplicates.
TEST(FiltraLink, KeepsAdmittedInOrder) {
    std::string secondo = prefisso + std::string(32, 'a');
    std::vector<std::string> links = {
        "divodidira://chiamata/x", prefisso + codice, prefisso + "A" + codice.substr(1), secondo, prefisso + codice};
    EXPECT_EQ(filtra_link(links), (std::vector<std::string>{prefisso + codice, secondo, prefisso + codice}));
    EXPECT_TRUE(filtra_link({}).empty());
}
