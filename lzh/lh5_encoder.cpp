// The -lh5- encoder.
#include "lzh/lh5_encoder.h"

// Stand-in until the match search and block coder are in place: it declares the data too
// large at once, so that every member takes the stored form.
void encode_lh5(CompressionState& state, Lh5Workspace& workspace) {
    workspace.allocated = true;
    state.overflow = true;
}
