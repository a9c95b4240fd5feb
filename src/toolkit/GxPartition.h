#pragma once
// GxPartition: a group whose contents can be loaded on demand. open() makes the contents
// available, calling the loader (if one is set) the first time; close() ends the use and,
// for contents that came from the loader, releases them again. A partition without a
// loader simply holds its children and open/close only track the state.
#include "toolkit/GxGroup.h"

class GxPartition : public GxTypeDef<GxPartition, GxGroup> {
public:
    static constexpr const char* kTypeName = "GxPartition";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A34}";
    static constexpr bool kHasFactory = true;

    // Fills the partition with its children; returns 0 (with an error) on failure.
    using Loader = unsigned (*)(GxPartition& partition, void* data);

    GxPartition() = default;
    GxPartition(const GxPartition& o)
        : GxTypeDef(o), m_loader(o.m_loader), m_loaderData(o.m_loaderData) {}

    void setLoader(Loader loader, void* data) {
        m_loader = loader;
        m_loaderData = data;
    }
    bool isOpen() const { return m_open; }

    unsigned open() {
        if (m_open) return 1;
        if (m_loader && !m_loaded) {
            if (!m_loader(*this, m_loaderData)) {
                removeAllChildren();
                return GxErrorState::passOn();
            }
            m_loaded = true;
        }
        m_open = true;
        return 1;
    }
    unsigned close() {
        if (!m_open) return 1;
        m_open = false;
        if (m_loader && m_loaded) {
            removeAllChildren();
            m_loaded = false;
        }
        return 1;
    }

private:
    Loader m_loader = nullptr;
    void* m_loaderData = nullptr;
    bool m_open = false;
    bool m_loaded = false;
};
