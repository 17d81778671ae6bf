#pragma once
// The one-line text form of the index model. Encode turns an object into its text; Decode
// replaces the object's content by what a text describes and never fails. Neither throws.
//
// The interface has no state: its constructors and assignment do nothing. It declares no
// virtual destructor (objects are never destroyed through it), so its destructor is protected.
//
// Thread-safety: as the implementing class.

#include "foundation/Chaine.h"
#include "model/VIxExport.h"

class VIX_EXPORT VIxIEncodable {
 public:
  VIxIEncodable() = default;
  VIxIEncodable(const VIxIEncodable&) = default;
  VIxIEncodable& operator=(const VIxIEncodable&) = default;

  virtual Chaine Encode() const noexcept = 0;
  virtual bool Decode(const Chaine& text) noexcept = 0;

 protected:
  ~VIxIEncodable() = default;
};
