// A member who sends what an honest client never would: any proposal or commit, signed
// with its own key and encrypted in the group's current epoch, so that it reaches the
// receivers' validation instead of failing at decryption. For tests and fuzz targets.
#pragma once

#include "mls/gruppo.h"
#include "mls/labels.h"

namespace mls {

struct Complice {
    // Signed (or with `firma` instead of a signature) and encrypted as `g`'s member.
    // `riferimento` receives the ProposalRef of a proposal.
    static MLSMessage cifra(Gruppo& g, std::variant<Bytes, Proposal, Commit> corpo, Bytes confirmation_tag = {},
                            std::optional<Bytes> firma = std::nullopt, Bytes* riferimento = nullptr) {
        AuthenticatedContent a;
        a.wire_format = FormatoMessaggio::private_message;
        a.content.group_id = g.contesto_.group_id;
        a.content.epoch = g.contesto_.epoch;
        a.content.sender = {TipoMittente::member, g.io_};
        a.content.contenuto = std::move(corpo);
        a.auth.signature = firma ? *firma : firma_contenuto(g.firma_seed_, a.wire_format, a.content, g.contesto_);
        if (a.content.content_type() == TipoContenuto::commit)
            a.auth.confirmation_tag = confirmation_tag.empty() ? Bytes(hash_size, 0) : std::move(confirmation_tag);
        if (riferimento) *riferimento = ref_hash("MLS 1.0 Proposal Reference", codifica(a));
        return MLSMessage{proteggi_privato(a, *g.segreti_, g.sender_data_secret_, g.politica_.blocco_padding)};
    }

    // An UpdatePath from `g`'s member over its current tree, with `foglia` (credential,
    // signature key, capabilities...) as the new leaf.
    static UpdatePath percorso(const Gruppo& g, const LeafNode& foglia) {
        Albero albero = g.albero_;
        auto contesto = [&](const Albero& a) {
            GroupContext c = g.contesto_;
            c.epoch += 1;
            c.tree_hash = a.hash_albero();
            return c.serializza();
        };
        return crea_percorso(albero, g.io_, foglia, g.firma_seed_, g.contesto_.group_id, {}, contesto).percorso;
    }

    static const LeafNode& foglia(const Gruppo& g) { return *g.albero_.foglia(g.io_); }
    static const Bytes& seme(const Gruppo& g) { return g.firma_seed_; }
};

}  // namespace mls
