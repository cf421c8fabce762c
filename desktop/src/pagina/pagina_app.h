#pragma once
// The web page of the main window: our origin stays, links that leave (navigations and
// pop-ups) go to `esterno`, the page's guard, everything else is refused; the native
// channel is wired here.
#include <QWebEnginePage>

#include <functional>

namespace orvena::desktop {

class PaginaApp : public QWebEnginePage {
public:
    using Esterno = std::function<void(const QUrl&)>;
    PaginaApp(QWebEngineProfile* profilo, Esterno esterno, QObject* genitore);

    static bool nostra(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType tipo, bool principale) override;
    QWebEnginePage* createWindow(WebWindowType tipo) override;

private:
    Esterno esterno_;
};

// The two injected scripts (the page's invoke() and the channel's end).
void installa_script(QWebEnginePage& pagina);

}  // namespace orvena::desktop
