#ifndef LORM_COORD_H
#define LORM_COORD_H

// Names of the three final-state particles (K-short, pion, eta) and of their pairs.
// A reversed pair name is an alias of the same pair.
namespace LormCoord {
enum Index { A = 0, B = 1, C = 2 };
enum Pair { AB = 0, CA = 1, BC = 2, BA = 0, AC = 1, CB = 2 };
} // namespace LormCoord

#endif
