/*
 * Queues images and their names in two parallel lists and hands both to the Optimize in one call;
 * images still queued after the last add need an explicit flush.
 */
#include "Optimize/ImageBatch.h"

#include <itkImage.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>

#include "Optimize/Optimize.h"

namespace zorvane {

namespace {

constexpr size_t kBatchBytes = size_t{1} << 30;

}  // namespace

ImageBatch::ImageBatch(Optimize* optimize)
    : optimize_(optimize),
      capacity_(4 * static_cast<size_t>(std::max(1, oneapi::tbb::this_task_arena::max_concurrency()))) {}

void ImageBatch::add(itk::SmartPointer<ImageType> image, const std::string& name) {
  const size_t bytes = image ? image->GetLargestPossibleRegion().GetNumberOfPixels() * sizeof(float) : 0;
  // An oversized image is let into an empty queue; otherwise, with 0.9 GiB waiting, a 0.2 GiB
  // image first sends those off.
  if (!images_.empty() && bytes_ + bytes > kBatchBytes) {
    flush();
  }
  images_.push_back(std::move(image));
  names_.push_back(name);
  bytes_ += bytes;
  if (images_.size() >= capacity_) {
    flush();
  }
}

void ImageBatch::flush() {
  if (!images_.empty()) {
    optimize_->AddImages(images_, names_);
  }
  images_.clear();
  names_.clear();
  bytes_ = 0;
}

}  // namespace zorvane
