// The fast engine's window search, four lanes a vector, written once for the
// AVX2 kernels on doubles and on integers: a file that includes this defines,
// before it, in an unnamed namespace (this body's functions are that file's
// own, built for its target):
//
//   MORVILAN_LANES_TARGET   the target attribute of every function here;
//   a class of terms, given to lane_search, with
//     using V                four lanes' terms as that file holds them;
//     load(s, x, y), store(s, x, y)
//                            four states from and to State s[4];
//     next_term(x, y)        the next term of four lanes whose states are (x, y);
//     as_int(t)              those terms as 64-bit integers;
//     select(a, b, mask)     b in the lanes where mask is all ones, else a.
//
// It is included inside that namespace, so it includes nothing: the file
// includes <immintrin.h> and linear/term_kernels.h first.

template <class Field>
MORVILAN_LANES_TARGET inline __m256i gather(const Lane* a, Field f) {
    return _mm256_setr_epi64x(std::int64_t(f(a[0])), std::int64_t(f(a[1])), std::int64_t(f(a[2])),
                              std::int64_t(f(a[3])));
}

MORVILAN_LANES_TARGET inline void scatter(__m256i v, Lane* a, Position Lane::*field) {
    alignas(32) std::int64_t out[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), v);
    for (int i = 0; i < 4; ++i) a[i].*field = out[i];
}

// The lanes as lane_search_scalar moves them: each step makes the next term
// of the edge that moves.
template <class Terms>
MORVILAN_LANES_TARGET inline void lane_search(const Terms& k, Lane* lanes, Position n, Value total) {
    using V = typename Terms::V;
    constexpr int kVectors = kGroup / 4;
    const __m256i nv = _mm256_set1_epi64x(n), totalv = _mm256_set1_epi64x(total);
    V lx[kVectors], ly[kVectors], rx[kVectors], ry[kVectors];
    __m256i l[kVectors], lend1[kVectors], r[kVectors], sum[kVectors], bestLen[kVectors], bestL[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        const Lane* a = lanes + 4 * v;
        const State left[4] = {a[0].left, a[1].left, a[2].left, a[3].left};
        const State right[4] = {a[0].right, a[1].right, a[2].right, a[3].right};
        k.load(left, lx[v], ly[v]);
        k.load(right, rx[v], ry[v]);
        l[v] = gather(a, [](const Lane& e) { return e.l; });
        lend1[v] = gather(a, [](const Lane& e) { return e.lend + 1; });
        r[v] = gather(a, [](const Lane& e) { return e.r; });
        sum[v] = gather(a, [](const Lane& e) { return e.sum; });
        bestLen[v] = gather(a, [](const Lane& e) { return e.bestLen; });
        bestL[v] = gather(a, [](const Lane& e) { return e.bestL; });
    }
    for (;;) {
        for (int s = 0; s < 64; ++s)
            for (int v = 0; v < kVectors; ++v) {
                const __m256i active = _mm256_cmpgt_epi64(lend1[v], l[v]);
                const __m256i short_ = _mm256_cmpgt_epi64(totalv, _mm256_add_epi64(sum[v], sum[v]));
                const __m256i grow = _mm256_and_si256(_mm256_and_si256(active, short_), _mm256_cmpgt_epi64(nv, r[v]));
                const __m256i shrink = _mm256_andnot_si256(grow, active);
                const __m256i len = _mm256_sub_epi64(r[v], l[v]);
                const __m256i record =
                    _mm256_and_si256(_mm256_andnot_si256(short_, shrink), _mm256_cmpgt_epi64(bestLen[v], len));
                bestLen[v] = _mm256_blendv_epi8(bestLen[v], len, record);
                bestL[v] = _mm256_blendv_epi8(bestL[v], l[v], record);

                // Only the edge that moves needs its next term.
                const V t = k.next_term(Terms::select(lx[v], rx[v], grow), Terms::select(ly[v], ry[v], grow));
                const __m256i ti = k.as_int(t);
                const __m256i change = _mm256_blendv_epi8(_mm256_sub_epi64(_mm256_setzero_si256(), ti), ti, grow);
                sum[v] = _mm256_add_epi64(sum[v], _mm256_and_si256(active, change));
                r[v] = _mm256_sub_epi64(r[v], grow);
                l[v] = _mm256_sub_epi64(l[v], shrink);
                rx[v] = Terms::select(rx[v], ry[v], grow);
                ry[v] = Terms::select(ry[v], t, grow);
                lx[v] = Terms::select(lx[v], ly[v], shrink);
                ly[v] = Terms::select(ly[v], t, shrink);
            }
        __m256i any = _mm256_setzero_si256();
        for (int v = 0; v < kVectors; ++v) any = _mm256_or_si256(any, _mm256_cmpgt_epi64(lend1[v], l[v]));
        if (_mm256_testz_si256(any, any)) break;
    }
    for (int v = 0; v < kVectors; ++v) {
        Lane* a = lanes + 4 * v;
        scatter(l[v], a, &Lane::l);
        scatter(r[v], a, &Lane::r);
        scatter(sum[v], a, &Lane::sum);
        scatter(bestLen[v], a, &Lane::bestLen);
        scatter(bestL[v], a, &Lane::bestL);
        State left[4], right[4];
        k.store(left, lx[v], ly[v]);
        k.store(right, rx[v], ry[v]);
        for (int i = 0; i < 4; ++i) a[i].left = left[i], a[i].right = right[i];
    }
}
