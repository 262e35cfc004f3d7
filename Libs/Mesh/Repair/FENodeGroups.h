#pragma once

// Comparisons of node lists shared by the face, element and mesh records. A
// record's nodes come in groups (corners, then mid-edge nodes, ...) whose order
// within the group does not matter.

// true when every entry of a[from..to] occurs in b[from..to]
bool nodesAmong(const int* a, const int* b, int from, int to);

// One-sided comparison of the nodes of two faces of kind n (3, 4, 6-9): corner
// nodes and mid-edge nodes as groups, the centre node (kinds 7 and 9) in place.
// Returns `otherKinds` for any other n.
bool faceNodesAmong(const int* a, const int* b, int n, bool otherKinds);
