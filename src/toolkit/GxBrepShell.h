#pragma once
// GxBrepShell: a connected set of faces of one region. Its faces sit together in the
// B-rep's face list, so face k of the shell has the global index firstFace() + k.
// A closed shell bounds a volume; an open one is a sheet.
// @sa GxBrep, GxBrepRegion, GxBrepFace
class GxBrepShell {
public:
    int region() const { return m_region; }
    int numFaces() const { return m_numFaces; }
    int firstFace() const { return m_firstFace; }
    int faceIndex(int k) const { return m_firstFace + k; }
    bool isClosed() const { return m_closed; }

private:
    friend class GxBrep;
    int m_region = -1;
    int m_firstFace = 0;
    int m_numFaces = 0;
    bool m_closed = false;
};
