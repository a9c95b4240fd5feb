#pragma once
// GxLinkedList<T>: the toolkit's ordered list for short sequences that grow at the tail
// and are walked front to back, such as the edges incident on a mesh vertex.
//
// It has the behaviour of a singly linked list (append at the tail, walk in insertion
// order, remove an element while keeping the order of the rest) but is stored as a
// GxSmallVec: the first N elements live inside the owning record and only longer lists
// take one heap block. Walking is a scan of contiguous memory and a list that stays short
// costs no allocation at all. Copying a record copies its list.
//
// Related: GxSmallVec (the storage and the full set of operations).
#include "toolkit/GxSmallVec.h"

template <class T, int N = 8>
using GxLinkedList = GxSmallVec<T, N>;
