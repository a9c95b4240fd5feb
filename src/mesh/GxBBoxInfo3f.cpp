/*
 * Checks an axis count from 0 to 3 and sets interval id -1 on each newly added axis.
 */
#include "mesh/GxBBoxInfo3f.h"

#include "toolkit/GxErrorState.h"

unsigned GxBBoxInfo3f::setDim(int dim) {
    if (dim < 0 || dim > kMaxDim) {
        return GxErrorState::fail("GxBBoxInfo3f", "setDim", "(dim >= 0) && (dim <= 3)", 5);
    }
    for (int k = m_dim; k < dim; ++k) m_intervalId[k] = -1;
    m_dim = dim;
    return 1;
}
