// ListBuilder: collects a new list front to back, keeping its head registered as a root
// so that the cells built so far survive any collection started while it grows.
#pragma once

#include "store/objects.h"
#include "store/roots.h"
#include "store/spaces.h"

namespace tarnwick {

class ListBuilder {
 public:
  ListBuilder() : guard_(head_) {}
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;

  // Adds a new last cell holding element. May collect (Cons protects element).
  void Append(LispRef element) {
    LispRef cell = Cons(element, kNil);
    if (tail_ == kNil) {
      head_ = cell;
    } else {
      SetCdr(tail_, cell);
    }
    tail_ = cell;
  }
  // Sets the cdr of the last cell to x; with no cell yet the list becomes x itself. Call
  // it last: nothing may be appended after it.
  void EndWith(LispRef x) {
    if (tail_ == kNil) {
      head_ = x;
    } else {
      SetCdr(tail_, x);
    }
  }
  LispRef Head() const { return head_; }

 private:
  LispRef head_ = kNil;
  LispRef tail_ = kNil;  // reachable from head_
  Protect guard_;
};

}  // namespace tarnwick
