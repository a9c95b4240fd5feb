/*
 * Keeps the lazily loaded B-rep state of a part. A source object gives metadata and three
 * representations on demand. The ensure... calls load once and remember the result, and the *Given
 * flags separate representations set directly from those loaded. unloadBrep uses these flags to
 * drop only the loaded ones.
 */
#include "toolkit/LmPartNode.h"

#include "toolkit/GxBrep.h"
#include "toolkit/GxBrepSource.h"
#include "toolkit/GxRQBrep.h"

LmPartNode::LmPartNode() = default;

// Copies the handles rather than the objects, so a copy shares the source and whatever is loaded,
// and keeps the loaded and given flags.
LmPartNode::LmPartNode(const LmPartNode& o)
    : GxTypeDef(o),
      m_wireframe(o.m_wireframe),
      m_source(o.m_source),
      m_brep(o.m_brep),
      m_rqBrep(o.m_rqBrep),
      m_wfRep(o.m_wfRep),
      m_metaDataLoaded(o.m_metaDataLoaded),
      m_brepGiven(o.m_brepGiven),
      m_rqBrepGiven(o.m_rqBrepGiven),
      m_wfRepGiven(o.m_wfRepGiven) {}

LmPartNode::~LmPartNode() = default;

void LmPartNode::setBrepSource(GxBrepSource* source) {
    m_source.reset(source);
    // Representations already loaded from the old source stay until unloadBrep. Only the metadata
    // is marked for reloading.
    m_metaDataLoaded = false;
}

unsigned LmPartNode::ensureMetaData() {
    // Without a source there is nothing to load, which counts as success.
    if (m_metaDataLoaded || !m_source) return 1;
    if (!m_source->loadMetaData(*this)) return GxErrorState::passOn();
    m_metaDataLoaded = true;
    return 1;
}

// The three loaders share one shape: nothing to do when loaded or sourceless, else load
// and keep what came (possibly nothing).
template <class T, class Load>
static unsigned ensureLoaded(GxAutoPtr<T>& slot, GxBrepSource* source, Load load) {
    // An occupied slot, whether loaded or given, is never reloaded.
    if (slot || !source) return 1;
    T* raw = nullptr;
    // On failure the slot stays empty, so a later call tries again.
    if (!load(*source, raw)) return GxErrorState::passOn("LmPartNode::ensure");
    // A load that succeeds with null leaves the slot empty, so the next ensure call asks the
    // source again.
    slot = GxAutoPtr<T>::adopt(raw);
    return 1;
}

unsigned LmPartNode::ensureBrep() {
    return ensureLoaded(m_brep, m_source.get(),
                        [](GxBrepSource& s, GxBrep*& out) { return s.loadBrep(out); });
}

unsigned LmPartNode::ensureRQBrep() {
    return ensureLoaded(m_rqBrep, m_source.get(),
                        [](GxBrepSource& s, GxRQBrep*& out) { return s.loadRQBrep(out); });
}

unsigned LmPartNode::ensureWFRep() {
    return ensureLoaded(m_wfRep, m_source.get(),
                        [](GxBrepSource& s, GxBrep*& out) { return s.loadWFRep(out); });
}

unsigned LmPartNode::unloadBrep() {
    // Each slot is kept or cleared according to its own flag.
    if (!m_brepGiven) m_brep.reset();
    if (!m_rqBrepGiven) m_rqBrep.reset();
    if (!m_wfRepGiven) m_wfRep.reset();
    return 1;
}

unsigned LmPartNode::haveBrep() const {
    // Answers without loading. It is 1 if the representation is held, or if the source reports it
    // can supply one.
    return m_brep || (m_source && m_source->hasBrep()) ? 1 : 0;
}

unsigned LmPartNode::haveRQBrep() const {
    return m_rqBrep || (m_source && m_source->hasRQBrep()) ? 1 : 0;
}

void LmPartNode::setBrep(GxBrep* brep) {
    m_brep.reset(brep);
    // Passing null clears the slot and the flag, so ensureBrep may load from the source again.
    m_brepGiven = brep != nullptr;
}

void LmPartNode::setRQBrep(GxRQBrep* rqBrep) {
    m_rqBrep.reset(rqBrep);
    m_rqBrepGiven = rqBrep != nullptr;
}

void LmPartNode::setWFRep(GxBrep* wfRep) {
    m_wfRep.reset(wfRep);
    m_wfRepGiven = wfRep != nullptr;
}
