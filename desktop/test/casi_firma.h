// The core's release-signature test files (a key and a file signed with minisign), read by
// the desktop's tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

inline QByteArray caso_firma(const char* nome) {
    QFile f(QString(CASI_FIRMA) + "/" + nome);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome;
    return f.readAll();
}
