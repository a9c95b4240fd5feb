#pragma once
// GxRefCountedHandle<T>: an owning handle of a reference-counted data body; the same
// semantics as GxAutoPtr, under the name traversal callbacks use.
#include "toolkit/GxAutoPtr.h"

template <class T>
using GxRefCountedHandle = GxAutoPtr<T>;
