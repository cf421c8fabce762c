/*
 * Feeds RipresaPagina times in milliseconds: at 61'000 the reload of 1'000 is exactly 60'000 old
 * and frees one place, which that call takes.
 */
#include "regole/ripresa_pagina.h"

#include <gtest/gtest.h>

using orvena::desktop::RipresaPagina;

TEST(RipresaPagina, ThreeReloadsAMinuteThenNoneUntilTheOldestIsAMinuteOld) {
    RipresaPagina r;
    EXPECT_TRUE(r.consenti(1'000));
    EXPECT_TRUE(r.consenti(2'000));
    EXPECT_TRUE(r.consenti(3'000));
    EXPECT_FALSE(r.consenti(4'000));
    EXPECT_FALSE(r.consenti(60'999));  // a refused crash does not count
    EXPECT_TRUE(r.consenti(61'000));
    EXPECT_FALSE(r.consenti(61'500));
    EXPECT_TRUE(r.consenti(62'000));
}
