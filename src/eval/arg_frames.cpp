// Argument frames: their marking, and their becoming the argument list.
#include "eval/arg_frames.h"

#include "store/collector.h"

namespace tarnwick {

void MarkArgFrame(const ArgFrame& frame) {
  for (int i = 0; i < frame.values; ++i) MarkObject(frame.value[i]);
  for (int i = 0; i < frame.cells; ++i) MarkCellOnly(frame.cell[i]);
}

LispRef MaterializeArgList(const ArgFrame& frame) {
  for (int i = 0; i < frame.cells; ++i) {
    LispRef car = i < frame.values ? frame.value[i] : kNil;
    LispRef cdr = i + 1 < frame.cells ? frame.cell[i + 1] : kNil;
    FillCell(frame.cell[i], TypeTag::List, car, cdr);
  }
  return frame.cells > 0 ? frame.cell[0] : kNil;
}

LispRef ContinueArgList(const ArgFrame& frame, LispRef& forms, LispRef& head) {
  // The list takes over from the frame at once: nothing allocates in between.
  head = MaterializeArgList(frame);
  AttachArgFrame(nullptr);
  LispRef tail = frame.cell[frame.cells - 1];
  // EvalArgs's loop from its next cell on; tail is reachable from head.
  for (;;) {
    LispRef cell = NewCell(TypeTag::List);
    SetCdr(tail, cell);
    tail = cell;
    LispRef form = Car(forms);
    forms = Cdr(forms);
    LispRef value = EvalInLine(form);
    SetCar(tail, value);
    if (!IsList(forms)) return head;
  }
}

}  // namespace tarnwick
