// Prepared statements kept for reuse: each user of a text has a statement of its own, and
// a kept one comes back with nothing left of its last use.
#include <gtest/gtest.h>

#include "database.h"

TEST(Database, StatementsOfTheSameTextRunApartAndComeBackClean) {
    server::Database db(":memory:");
    const char* sql = "SELECT value FROM json_each(?1) UNION ALL SELECT ?2 IS NULL";
    {
        auto a = db.prepara(sql);
        auto b = db.prepara(sql);  // while `a` is still running
        a.lega(1, "[1,2]").lega(2, "x");
        b.lega(1, "[7]").lega(2, "y");
        ASSERT_TRUE(a.passo());
        ASSERT_TRUE(b.passo());
        EXPECT_EQ(a.intero(0), 1);
        EXPECT_EQ(b.intero(0), 7);
        ASSERT_TRUE(a.passo());
        EXPECT_EQ(a.intero(0), 2);
        ASSERT_TRUE(b.passo());
        EXPECT_EQ(b.intero(0), 0);  // ?2 bound
    }
    // Left mid-way and bound: the next one starts over, unbound.
    for (int i = 0; i < 3; ++i) {
        auto c = db.prepara(sql);
        ASSERT_TRUE(c.passo());
        EXPECT_EQ(c.intero(0), 1);  // json_each(NULL) gives nothing; ?2 IS NULL
        EXPECT_FALSE(c.passo());
        c.reimposta().lega(1, "[5,6]").lega(2, "z");
        ASSERT_TRUE(c.passo());
    }
    // A statement kept idle holds no lock: a table it read can be dropped.
    db.esegui("CREATE TABLE t (x INTEGER)");
    db.esegui("INSERT INTO t VALUES (1), (2)");
    {
        auto q = db.prepara("SELECT x FROM t");
        ASSERT_TRUE(q.passo());
    }
    db.esegui("DROP TABLE t");
}
