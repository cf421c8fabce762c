// Array-based tree math (RFC 9420, appendix C): leaves at even node indices, parents at
// odd ones, a left-balanced binary tree over a power-of-two number of leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace mls {

using NodeIndex = std::uint32_t;
using LeafIndex = std::uint32_t;

inline NodeIndex nodo_di_foglia(LeafIndex leaf) { return 2 * leaf; }

std::uint32_t livello(NodeIndex x);                  // 0 for leaves
std::uint32_t numero_nodi(std::uint32_t foglie);     // foglie must be a power of two or 0
NodeIndex radice(std::uint32_t foglie);
std::optional<NodeIndex> sinistro(NodeIndex x);       // none for a leaf
std::optional<NodeIndex> destro(NodeIndex x);
std::optional<NodeIndex> genitore(NodeIndex x, std::uint32_t foglie);  // none for the root
std::optional<NodeIndex> fratello(NodeIndex x, std::uint32_t foglie);
// The path from a leaf's parent to the root, and the copath (siblings along it).
std::vector<NodeIndex> percorso_diretto(NodeIndex x, std::uint32_t foglie);
// Node indices are in-order: the subtree of x spans x - (2^k - 1) .. x + (2^k - 1).
bool nel_sottoalbero(NodeIndex radice_sotto, NodeIndex x);
std::vector<NodeIndex> copercorso(NodeIndex x, std::uint32_t foglie);

}  // namespace mls
