#pragma once
// GxBitField<N>: a fixed set of N x 32 flag bits, used for operation masks. Bits combine
// with |, & and ^; a field built from an unsigned fills the lowest word. any(mask) tells
// whether a field shares at least one bit with a mask.

template <int N>
class GxBitField {
public:
    static_assert(N >= 1, "a bit field holds at least one word");

    constexpr GxBitField() = default;
    constexpr GxBitField(unsigned lowBits) : m_words{lowBits} {}

    constexpr unsigned word(int i) const { return m_words[i]; }
    constexpr bool test(int bit) const { return (m_words[bit / 32] >> (bit % 32)) & 1u; }
    constexpr bool any(const GxBitField& mask) const {
        for (int i = 0; i < N; ++i)
            if (m_words[i] & mask.m_words[i]) return true;
        return false;
    }
    constexpr bool isEmpty() const { return !any(~GxBitField()); }

    constexpr GxBitField operator|(const GxBitField& o) const {
        GxBitField r;
        for (int i = 0; i < N; ++i) r.m_words[i] = m_words[i] | o.m_words[i];
        return r;
    }
    constexpr GxBitField operator&(const GxBitField& o) const {
        GxBitField r;
        for (int i = 0; i < N; ++i) r.m_words[i] = m_words[i] & o.m_words[i];
        return r;
    }
    constexpr GxBitField operator^(const GxBitField& o) const {
        GxBitField r;
        for (int i = 0; i < N; ++i) r.m_words[i] = m_words[i] ^ o.m_words[i];
        return r;
    }
    constexpr GxBitField operator~() const {
        GxBitField r;
        for (int i = 0; i < N; ++i) r.m_words[i] = ~m_words[i];
        return r;
    }
    GxBitField& operator|=(const GxBitField& o) { return *this = *this | o; }
    GxBitField& operator&=(const GxBitField& o) { return *this = *this & o; }
    constexpr bool operator==(const GxBitField& o) const {
        for (int i = 0; i < N; ++i)
            if (m_words[i] != o.m_words[i]) return false;
        return true;
    }
    constexpr bool operator!=(const GxBitField& o) const { return !(*this == o); }

private:
    unsigned m_words[N] = {};
};
