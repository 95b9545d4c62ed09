// CFA-to-RGB rows for the x86-64 baseline.
#define MV_CFA_ISA cfa_base
#include "platform/ipp/cfa_rows.inl"
