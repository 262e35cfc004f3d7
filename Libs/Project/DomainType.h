#pragma once

namespace zorvane {

//! The kind of a domain, stored as its character code.
enum class DomainType : char { Image = 'I', Mesh = 'M', Contour = 'C' };

}  // namespace zorvane
