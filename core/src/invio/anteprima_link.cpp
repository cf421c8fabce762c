/*
 * Builds a link preview from page data the host has already read: the address is checked first,
 * then the page's fields are gathered into one object, which normalizza_ricco accepts or refuses.
 */
#include "invio/anteprima_link.h"

#include "messaggi/contenuto_ricco.h"

namespace messaggi {

std::string anteprima_link(Nucleo&, const Dati& d) {
    return protetto([&]() -> json::value {
        const std::string url = d.stringa("url");
        if (!url_ammesso(url, true)) throw ErroreChiamata("Indirizzo non valido", 400);
        const json::value* pagina = d.campo("pagina");
        if (!pagina || !pagina->is_object()) throw ErroreChiamata("Anteprima non disponibile nel browser", 0);
        json::object link{{"k", "link"}, {"url", url}};
        // Absent fields are skipped, and present ones are copied whatever their JSON type.
        for (const char* campo : {"titolo", "descrizione", "sito", "immagine"})
            if (const auto* v = pagina->get_object().if_contains(campo)) link[campo] = *v;
        auto normale = normalizza_ricco(link, {});
        if (!normale) throw ErroreChiamata("Anteprima non disponibile", 400);
        return *normale;
    });
}

}  // namespace messaggi
