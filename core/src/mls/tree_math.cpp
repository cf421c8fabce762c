/*
 * Finds levels, roots, children, parents and paths by bit arithmetic on node indices, with no
 * stored tree. The level, which is the number of trailing one bits, drives the child, parent and
 * subtree formulas, and paths are built by repeated calls to genitore.
 */
#include "mls/tree_math.h"

namespace mls {

std::uint32_t livello(NodeIndex x) {
    if ((x & 1) == 0) return 0;
    std::uint32_t k = 0;
    while (((x >> k) & 1) == 1) ++k;
    return k;
}

std::uint32_t numero_nodi(std::uint32_t foglie) { return foglie == 0 ? 0 : 2 * (foglie - 1) + 1; }

NodeIndex radice(std::uint32_t foglie) {
    std::uint32_t w = numero_nodi(foglie);
    std::uint32_t l = 0;
    while ((1u << l) < w) ++l;
    // With 4 leaves w is 7, l stops at 3 and the root is 3; with 0 or 1 leaves the result is 0.
    return (1u << (l == 0 ? 0 : l - 1)) - 1;
}

std::optional<NodeIndex> sinistro(NodeIndex x) {
    std::uint32_t k = livello(x);
    if (k == 0) return std::nullopt;
    return x ^ (0x01u << (k - 1));
}

std::optional<NodeIndex> destro(NodeIndex x) {
    std::uint32_t k = livello(x);
    if (k == 0) return std::nullopt;
    return x ^ (0x03u << (k - 1));
}

namespace {

NodeIndex genitore_senza_limiti(NodeIndex x) {
    std::uint32_t k = livello(x);
    std::uint32_t b = (x >> (k + 1)) & 0x01;
    // For x = 5 the level is 1 and b is 1: 5 | 2 is 7, and clearing bit 2 gives 3.
    return (x | (1u << k)) ^ (b << (k + 1));
}

}  // namespace

std::optional<NodeIndex> genitore(NodeIndex x, std::uint32_t foglie) {
    if (x == radice(foglie)) return std::nullopt;
    return genitore_senza_limiti(x);
}

std::optional<NodeIndex> fratello(NodeIndex x, std::uint32_t foglie) {
    auto p = genitore(x, foglie);
    if (!p) return std::nullopt;
    return x < *p ? destro(*p) : sinistro(*p);
}

std::vector<NodeIndex> percorso_diretto(NodeIndex x, std::uint32_t foglie) {
    std::vector<NodeIndex> out;
    for (auto p = genitore(x, foglie); p; p = genitore(*p, foglie)) out.push_back(*p);
    return out;
}

bool nel_sottoalbero(NodeIndex r, NodeIndex x) {
    std::uint32_t meta = (1u << livello(r)) - 1;
    return x + meta >= r && x <= r + meta;
}

std::vector<NodeIndex> copercorso(NodeIndex x, std::uint32_t foglie) {
    std::vector<NodeIndex> out;
    auto path = percorso_diretto(x, foglie);
    if (path.empty()) return out;
    path.insert(path.begin(), x);
    // The root has no sibling, so dropping it keeps the dereference below valid. For node 0 of 4
    // leaves, {1, 3} becomes {0, 1} and the copath is {2, 5}.
    path.pop_back();
    for (NodeIndex n : path) out.push_back(*fratello(n, foglie));
    return out;
}

}  // namespace mls
