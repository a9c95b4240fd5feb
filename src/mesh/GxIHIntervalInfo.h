#pragma once
// GxIHIntervalInfo: the record of one interval of a GxIntervalHierarchy.
//
// A record holds the caller's external id, the interval [left, right] and the node whose
// list holds it. Outside a block build every registered interval has a node; a free
// record has none, and its externalId field then links to the next free record (-1 ends
// the list), so records are recycled without extra storage.
//
// Related: GxIntervalHierarchy owns the records, GxIHNode holds their ids.
class GxIHNode;

struct GxIHIntervalInfo {
    int externalId = -1;
    float left = 0.0f;
    float right = 0.0f;
    GxIHNode* node = nullptr;
};
