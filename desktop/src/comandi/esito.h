#pragma once
// What a native command answers: a value, or one Italian text for the page.
#include <QJsonValue>
#include <QString>

#include <functional>

namespace orvena::desktop {

struct Esito {
    bool ok = true;
    QJsonValue valore;
    QString errore;

    static Esito valore_(QJsonValue v) { return {true, std::move(v), {}}; }
    static Esito errore_(QString testo) { return {false, {}, std::move(testo)}; }
};

using Rispondi = std::function<void(Esito)>;

}  // namespace orvena::desktop
