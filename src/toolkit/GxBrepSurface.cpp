#include "toolkit/GxBrepSurface.h"

// Where du x dv vanishes (a pole, an apex) the normal is taken a little way into the domain,
// first along u, then along v.
unsigned GxBrepSurface::normal(double u, double v, GxVec3d& n) const {
    double u0, u1, v0, v1;
    domain(u0, u1, v0, v1);
    const double eu = (u1 - u0) * 1e-6, ev = (v1 - v0) * 1e-6;
    const double tries[3][2] = {{u, v},
                                {u < 0.5 * (u0 + u1) ? u + eu : u - eu, v},
                                {u, v < 0.5 * (v0 + v1) ? v + ev : v - ev}};
    for (const auto& t : tries) {
        GxVec3d p, du, dv;
        evaluate(t[0], t[1], p, du, dv);
        n = du.cross(dv);
        const double len = n.length();
        if (len > 1e-12 * (du.length() * dv.length() + 1e-300)) {
            n *= 1.0 / len;
            return 1;
        }
    }
    n = GxVec3d();
    return 0;
}
