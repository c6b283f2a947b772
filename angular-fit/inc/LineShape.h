#ifndef LINE_SHAPE_H
#define LINE_SHAPE_H

// Home of the angular library's lineshapes; none is needed by the two-angle density yet.
namespace LineShape {
}

#endif
