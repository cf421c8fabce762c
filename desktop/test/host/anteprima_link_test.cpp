// The link preview's picture: any readable format becomes a JPEG inline within the
// message limit; what cannot be read, or claims to be enormous, gives nothing.
#include "comandi/anteprima_link.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace orvena::desktop;

namespace {

QByteArray codificata(const QImage& immagine, const char* formato) {
    QByteArray dati;
    QBuffer b(&dati);
    b.open(QIODevice::WriteOnly);
    immagine.save(&b, formato);
    return dati;
}

QImage decodificata(const QString& data_url) {
    const QString prefisso = "data:image/jpeg;base64,";
    EXPECT_TRUE(data_url.startsWith(prefisso));
    return QImage::fromData(QByteArray::fromBase64(data_url.mid(prefisso.size()).toLatin1()), "JPEG");
}

}  // namespace

TEST(AnteprimaLink, ImmagineInLinea) {
    // Noise does not compress: the largest step would not fit, a smaller one must.
    QImage rumore(3000, 1500, QImage::Format_RGB32);
    quint32 seme = 7;
    for (int y = 0; y < rumore.height(); ++y)
        for (int x = 0; x < rumore.width(); ++x) rumore.setPixel(x, y, (seme = seme * 1664525u + 1013904223u) >> 8);
    const auto grande = immagine_in_linea(codificata(rumore, "PNG"));
    ASSERT_TRUE(grande);
    EXPECT_LE(grande->size(), 150000);
    const QImage g = decodificata(*grande);
    EXPECT_LE(g.width(), 480);
    EXPECT_EQ(g.width(), 2 * g.height());

    // A transparent PNG is laid on white, and a small picture keeps its size.
    QImage trasparente(40, 30, QImage::Format_ARGB32);
    trasparente.fill(Qt::transparent);
    const auto piccola = immagine_in_linea(codificata(trasparente, "PNG"));
    ASSERT_TRUE(piccola);
    const QImage p = decodificata(*piccola);
    EXPECT_EQ(p.size(), QSize(40, 30));
    EXPECT_GT(qGray(p.pixel(20, 15)), 245);

    EXPECT_FALSE(immagine_in_linea("non è un'immagine"));
    EXPECT_FALSE(immagine_in_linea({}));
    // A GIF header claiming 65535 x 65535 pixels, with no pixels behind it.
    EXPECT_FALSE(immagine_in_linea(QByteArray("GIF89a\xff\xff\xff\xff\x00\x00\x00", 13)));
}
