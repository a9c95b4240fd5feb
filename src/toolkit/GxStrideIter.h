#pragma once
// GxStrideIter: a read-only view of `count` elements of `width` floats each, spaced
// `stride` floats apart (stride defaults to width). A null data pointer with count 0 is
// the empty view.
class GxStrideIter {
public:
    GxStrideIter() = default;
    GxStrideIter(const float* data, int count, int width = 3, int stride = 0)
        : m_data(data),
          m_count(data ? count : 0),
          m_width(width),
          m_stride(stride > 0 ? stride : width) {}

    int count() const { return m_count; }
    int width() const { return m_width; }
    bool isEmpty() const { return m_count == 0; }
    const float* operator[](int i) const { return m_data + static_cast<long>(i) * m_stride; }

private:
    const float* m_data = nullptr;
    int m_count = 0;
    int m_width = 3;
    int m_stride = 3;
};
