/*
 * Registers the toolkit's classes with the type system and unregisters them again, under one
 * counter shared by init() and fini(). An init() that takes the counter from 0 to 1 runs
 * constructTypes; a fini() that brings it back to 0 runs destructTypes. Calls in between only move
 * the counter, which initCount() reports.
 */
#include "toolkit/GxLib.h"

#include "toolkit/GxAtomSet.h"
#include "toolkit/GxBasePtrPropAtom.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxInstance.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxLineStyle.h"
#include "toolkit/GxMappedTriSet.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxPartition.h"
#include "toolkit/GxPointSet.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxRTMShape.h"
#include "toolkit/GxRangeLOD.h"
#include "toolkit/GxStackNodeIter.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxTexture.h"
#include "toolkit/GxTriSet.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"
#include "toolkit/LmPartNode.h"

namespace {
// Number of init() calls not yet matched by a fini() call.
int g_count = 0;

// The toolkit's registered classes, parents before children. (GxSimplifier is
// registered by the libraries built on the toolkit, at their place in their own order.)
void constructTypes() {
    GxBase::constructType();
    GxPropAtom::constructType();
    GxStringPropAtom::constructType();
    GxBasePtrPropAtom::constructType();
    GxAttribute::constructType();
    GxXform::constructType();
    GxMaterial::constructType();
    GxTexture::constructType();
    GxLineStyle::constructType();
    GxNode::constructType();
    GxGroup::constructType();
    // GxLOD follows GxGroup and GxInstance follows GxNode, the bases named in their own headers.
    GxLOD::constructType();
    GxRangeLOD::constructType();
    GxPartition::constructType();
    GxRTMShape::constructType();
    GxInstance::constructType();
    LmPartNode::constructType();
    GxShape::constructType();
    GxVertexShape::constructType();
    GxTriStripSet::constructType();
    GxPolylineSet::constructType();
    GxPointSet::constructType();
    GxNodeIter::constructType();
    GxStackNodeIter::constructType();
    GxAtomSet::constructType();
    GxTriSet::constructType();
    GxMappedTriSet::constructType();
}

// Children before parents.
void destructTypes() {
    // Mirrors constructTypes, so a derived class such as GxMappedTriSet is removed before its base
    // GxTriSet, and GxLOD before GxGroup.
    GxMappedTriSet::destructType();
    GxTriSet::destructType();
    GxAtomSet::destructType();
    GxStackNodeIter::destructType();
    GxNodeIter::destructType();
    GxPointSet::destructType();
    GxPolylineSet::destructType();
    GxTriStripSet::destructType();
    GxVertexShape::destructType();
    GxShape::destructType();
    LmPartNode::destructType();
    GxInstance::destructType();
    GxRTMShape::destructType();
    GxPartition::destructType();
    GxRangeLOD::destructType();
    GxLOD::destructType();
    GxGroup::destructType();
    GxNode::destructType();
    GxTexture::destructType();
    GxLineStyle::destructType();
    GxMaterial::destructType();
    GxXform::destructType();
    GxAttribute::destructType();
    GxBasePtrPropAtom::destructType();
    GxStringPropAtom::destructType();
    GxPropAtom::destructType();
    GxBase::destructType();
}
}  // namespace

void GxLib::init() {
    // Pre-increment, then compare: the sequence init, init, fini, fini moves the counter 1, 2, 1,
    // 0, so types are registered on the first call only.
    if (++g_count < 2) constructTypes();
}

void GxLib::fini() {
    // Only the fini() that brings the counter to 0 unregisters anything.
    if (--g_count < 1) destructTypes();
}

int GxLib::initCount() { return g_count; }
