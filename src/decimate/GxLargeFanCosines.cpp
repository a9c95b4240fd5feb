/*
 * Keeps, for up to kFans recently gathered centres, the three smallest cosines per far vertex, and
 * decides after each gathering which of them still hold. A gathering runs beginFan, then addLane
 * per lane, then endFan; entryFor, entries and offered are used on the fan that beginFan took.
 * m_laneOf is shared by all fans and is all -1 between gatherings, which endFan restores.
 */
#include "decimate/GxLargeFanCosines.h"

#include <algorithm>

#include "toolkit/GxErrorState.h"

// Picks the fan already holding centre, else the one used least recently; a reused fan drops its
// lanes and entries.
GxLargeFanCosines::Fan& GxLargeFanCosines::takeFan(int centre) {
    int chosen = 0;
    for (int f = 0; f < kFans; ++f) {
        if (m_fans[f].centre == centre) {
            chosen = f;
            break;
        }
        if (m_fans[f].lastUse < m_fans[chosen].lastUse) chosen = f;
    }
    Fan& fan = m_fans[chosen];
    if (fan.centre != centre) {
        fan.centre = centre;
        fan.lanes.clear();
        forgetEntries(fan);
    }
    fan.lastUse = ++m_clock;
    m_current = chosen;
    return fan;
}

void GxLargeFanCosines::forgetEntries(Fan& fan) {
    fan.entries.clear();
    std::fill(fan.table.begin(), fan.table.end(), -1);
}

unsigned GxLargeFanCosines::slotOf(const Fan& fan, int v) const {
    const unsigned mask = (1u << fan.tableBits) - 1u;
    // Linear probing from a multiplicative hash's top tableBits bits; it ends because makeRoom
    // keeps the table at least twice the entries, and returns v's slot or the first free one.
    unsigned h = (static_cast<unsigned>(v) * 2654435761u) >> (32 - fan.tableBits);
    while (fan.table[static_cast<int>(h)] != -1 &&
           fan.entries[fan.table[static_cast<int>(h)]].vertex != v)
        h = (h + 1) & mask;
    return h;
}

unsigned GxLargeFanCosines::makeRoom(Fan& fan, int edges) {
    // Entries of far vertices that left the fan only pile up: start afresh once they could
    // outnumber the live ones several times over.
    if (fan.entries.length() > 4 * edges + 64) forgetEntries(fan);
    // Example: 10 edges, no entries: needed 10, bits rise from 4 to 5, so 32 slots; the table
    // grows only, and is refilled from the entries when it does.
    const int needed = fan.entries.length() + edges;
    if (!fan.entries.preallocate(needed)) return GxErrorState::passOn();
    int bits = std::max(fan.tableBits, 4);
    while ((1 << bits) < 2 * needed) ++bits;
    if (bits == fan.tableBits) return 1;
    if (!fan.table.setLength(1 << bits)) return GxErrorState::passOn();
    fan.tableBits = bits;
    std::fill(fan.table.begin(), fan.table.end(), -1);
    for (int k = 0; k < fan.entries.length(); ++k)
        fan.table[static_cast<int>(slotOf(fan, fan.entries[k].vertex))] = k;
    return 1;
}

unsigned GxLargeFanCosines::beginFan(int centre, int lanes, int edges, int triangleRecords) {
    Fan& fan = takeFan(centre);
    const int known = m_laneOf.length();
    // New triangle ids start at -1, as endFan expects.
    bool ok = known >= triangleRecords || m_laneOf.setLength(triangleRecords);
    if (ok && known < triangleRecords) std::fill(m_laneOf.begin() + known, m_laneOf.end(), -1);
    m_incoming.clear();
    m_offered.clear();
    ok = ok && m_incoming.preallocate(lanes) && m_offered.preallocate(lanes) &&
         m_matched.setLength(fan.lanes.length()) && makeRoom(fan, edges);
    if (ok) return 1;
    // Centre -1 keeps a later takeFan from trusting this fan's partial state.
    fan.centre = -1;  // half prepared: taken for no centre
    fan.lanes.clear();
    forgetEntries(fan);
    return GxErrorState::passOn();
}

void GxLargeFanCosines::addLane(int i, int t, int next, int previous) {
    m_incoming.append(Lane{t, next, previous, i});  // room made by beginFan
}

void GxLargeFanCosines::endFan() {
    Fan& fan = m_fans[m_current];
    GxVec<Lane>& before = fan.lanes;
    // With no entries there is nothing to keep valid, so the lanes are just replaced.
    if (!fan.entries.isEmpty()) {
        for (int j = 0; j < before.length(); ++j) {
            m_laneOf[before[j].t] = j;
            m_matched[j] = 0;
        }
        for (const Lane& lane : m_incoming) {
            const int j = m_laneOf[lane.t];
            // A lane matches only with the same triangle and both neighbouring corners unchanged;
            // the rest are offered.
            if (j >= 0 && before[j].next == lane.next && before[j].previous == lane.previous)
                m_matched[j] = 1;
            else
                m_offered.append(lane.index);
        }
        int gone = 0;
        for (int j = 0; j < before.length(); ++j) {
            if (m_matched[j]) continue;
            // -2 marks triangles that left or changed, so entries using them become unknown.
            m_laneOf[before[j].t] = -2;
            ++gone;
        }
        const int lanes = std::max(before.length(), m_incoming.length());
        // Example: 40 lanes with 3 offered and 2 gone gives 40, not over 40, so entries stay; 6
        // changes give 48 and everything is forgotten.
        if ((m_offered.length() + gone) * kChangedLanesDivisor > lanes) {
            forgetEntries(fan);
            m_offered.clear();
        } else if (gone > 0) {
            for (Kept& kept : fan.entries)
                for (int k = 0; k < kept.count && kept.known; ++k)
                    if (m_laneOf[kept.triangle[k]] == -2) kept.known = false;
        }
        for (const Lane& lane : before) m_laneOf[lane.t] = -1;
    }
    // The old lanes land in m_incoming, which the next beginFan clears.
    before.swap(m_incoming);
}

GxLargeFanCosines::Kept& GxLargeFanCosines::entryFor(int v) {
    Fan& fan = m_fans[m_current];
    const int slot = static_cast<int>(slotOf(fan, v));
    // A free slot means v has no entry; the new index goes into the slot probing found.
    if (fan.table[slot] == -1) {
        fan.table[slot] = fan.entries.length();
        Kept fresh;
        fresh.vertex = v;
        fan.entries.append(fresh);  // room made by beginFan
    }
    return fan.entries[fan.table[slot]];
}

void GxLargeFanCosines::clear() {
    for (Fan& fan : m_fans) {
        fan.centre = -1;
        fan.lastUse = 0;
        fan.lanes.clear();
        forgetEntries(fan);
    }
}

void GxLargeFanCosines::freeAll() {
    for (Fan& fan : m_fans) fan = Fan();
    m_incoming.freeAll();
    m_offered.freeAll();
    m_matched.freeAll();
    m_laneOf.freeAll();
}
