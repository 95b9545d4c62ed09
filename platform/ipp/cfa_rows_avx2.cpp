// CFA-to-RGB rows for AVX2.
#define MV_CFA_ISA cfa_avx2
#include "platform/ipp/cfa_rows.inl"
