// Saving downloads: the size limit at its exact edge, names that collide, and which files
// count as ones that would run.
#include "comandi/scaricati.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

using namespace orvena::desktop;

namespace {

QString base64_di(qsizetype byte) { return QString::fromLatin1(QByteArray(byte, 'x').toBase64()); }

}  // namespace

TEST(Scaricati, LimiteDi100MiB) {
    // 104857600 bytes, which base64 turns into 139810136 characters, the last two of them padding.
    const qsizetype limite = 100 * 1024 * 1024;
    auto esatto = decodifica_allegato(base64_di(limite));
    ASSERT_TRUE(std::holds_alternative<QByteArray>(esatto));
    EXPECT_EQ(std::get<QByteArray>(esatto).size(), limite);

    const QString troppo = "L’allegato supera il limite di 100 MB.";
    // Both sizes round up to 34952534 groups of three bytes, so the text's length cannot tell them
    // apart; the padding or the decoded size must.
    auto oltre = decodifica_allegato(base64_di(limite + 1));  // same base64 length, one byte more
    ASSERT_TRUE(std::holds_alternative<Esito>(oltre));
    EXPECT_EQ(std::get<Esito>(oltre).errore, troppo);
    // One character longer than the limit's own encoding. The length is no multiple of four
    // either, yet the size error is the one expected.
    auto lungo = decodifica_allegato(QString(139810137, 'A'));
    ASSERT_TRUE(std::holds_alternative<Esito>(lungo));
    EXPECT_EQ(std::get<Esito>(lungo).errore, troppo);

    // Missing padding, data after padding, a space, and leftover bits that are not zero: R is 17,
    // binary 010001, and its last four bits belong to no byte.
    for (const char* cattivo : {"YQ", "YQ==YQ==", "Y Q==", "YR=="}) {
        auto r = decodifica_allegato(cattivo);
        ASSERT_TRUE(std::holds_alternative<Esito>(r)) << cattivo;
        EXPECT_EQ(std::get<Esito>(r).errore, "Contenuto dell’allegato non valido.") << cattivo;
    }
}

// The rows run in order against one folder, so each result depends on the files saved before it.
// "a:b?.txt" loses its forbidden characters and becomes "ab.txt", then "ab (1).txt", and a plain
// "ab.txt" then gets (2). ".bashrc" counts as a name without extension, so its number goes at the
// end.
TEST(Scaricati, NomiLiberiSenzaSovrascrivere) {
    QTemporaryDir dir;
    // Neither of the two nested folders exists yet; saving has to create them.
    const std::filesystem::path cartella = (dir.path() + "/sotto/cartella").toStdString();
    struct Caso {
        const char* nome;
        const char* salvato;
    } casi[] = {
        {"a:b?.txt", "ab.txt"}, {"a:b?.txt", "ab (1).txt"}, {"ab.txt", "ab (2).txt"},
        {"....", "allegato"},   {".bashrc", ".bashrc"},    {".bashrc", ".bashrc (1)"},
        {"con.txt", "_con.txt"},
    };
    for (const auto& c : casi) {
        auto esito = salva_in_cartella(cartella, QString::fromUtf8(c.nome), "dati");
        ASSERT_TRUE(esito.ok) << c.nome << ": " << esito.errore.toStdString();
        const std::filesystem::path p = esito.valore.toString().toStdString();
        EXPECT_EQ(p.filename(), c.salvato) << c.nome;
        EXPECT_EQ(p.parent_path(), std::filesystem::canonical(cartella));
    }
    QFile primo(QString::fromStdString((std::filesystem::canonical(cartella) / "ab.txt").string()));
    ASSERT_TRUE(primo.open(QIODevice::ReadOnly));
    EXPECT_EQ(primo.readAll(), "dati");
}

// The first two are recognised by extension, since their contents start with no "#!"; the next two
// have no extension and are recognised by their first bytes.
TEST(Scaricati, FileCheEseguirebbero) {
    QTemporaryDir dir;
    // The file is closed when f goes out of scope, so its contents are on disk before eseguibile
    // looks at it.
    auto crea = [&](const QString& nome, const QByteArray& contenuto) {
        QFile f(dir.filePath(nome));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contenuto);
        return f.fileName();
    };
    EXPECT_TRUE(eseguibile(crea("avvia.desktop", "[Desktop Entry]\nExec=sh\n")));
    EXPECT_TRUE(eseguibile(crea("script.sh", "echo\n")));
    EXPECT_TRUE(eseguibile(crea("senza-estensione", "#!/bin/sh\necho\n")));
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // \x7f.
    EXPECT_TRUE(eseguibile(crea("programma", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\0'))));
    EXPECT_FALSE(eseguibile(crea("foto.jpg", "\xff\xd8\xff\xe0")));
    EXPECT_FALSE(eseguibile(crea("nota.txt", "ciao\n")));
    EXPECT_FALSE(eseguibile(crea("documento.pdf", "%PDF-1.4\n")));
}
