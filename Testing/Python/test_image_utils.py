"""ImageUtils (bounding boxes, landmark warps), WarpTransform and VectorImage."""
import numpy as np
import pytest

import zorvane_py as zv
from conftest import ramp, sphere


def raises(error, message, call):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def box(region):
    return np.concatenate([region.min, region.max])


def test_bounding_box_of_one_image_is_its_own_box_in_both_forms(tmp_path):
    img = zv.Image(sphere(center=[10, 12, 20], radius=5))
    path = str(tmp_path / "ball.nrrd")
    img.write(path)
    expected = box(img.physicalBoundingBox(1.0))
    np.testing.assert_array_equal(box(zv.ImageUtils.boundingBox([img])), expected)
    np.testing.assert_array_equal(box(zv.ImageUtils.boundingBox([path])), expected)
    # Below the isovalue every voxel counts.
    np.testing.assert_array_equal(box(zv.ImageUtils.boundingBox([img], isoValue=0.0)), box(img.physicalBoundingBox(0.0)))


def test_bounding_box_of_several_images_is_their_union(tmp_path):
    a = zv.Image(sphere(center=[8, 8, 8], radius=4))
    b = zv.Image(sphere(center=[22, 20, 18], radius=3))
    files = [str(tmp_path / "a.nrrd"), str(tmp_path / "b.nrrd")]
    a.write(files[0])
    b.write(files[1])
    ba, bb = box(a.physicalBoundingBox()), box(b.physicalBoundingBox())
    expected = np.concatenate([np.minimum(ba[:3], bb[:3]), np.maximum(ba[3:], bb[3:])])
    np.testing.assert_array_equal(box(zv.ImageUtils.boundingBox([a, b])), expected)
    np.testing.assert_array_equal(box(zv.ImageUtils.boundingBox(files)), expected)


def test_bounding_box_refusals(tmp_path):
    big, small = zv.Image(sphere(n=16, radius=4)), zv.Image(sphere(n=12, radius=4))
    files = [str(tmp_path / "big.nrrd"), str(tmp_path / "small.nrrd")]
    big.write(files[0])
    small.write(files[1])
    # An empty list always converts to the file-name form.
    raises(ValueError, "No filenames provided to compute a bounding box", lambda: zv.ImageUtils.boundingBox([]))
    raises(ValueError, "Image sizes do not match", lambda: zv.ImageUtils.boundingBox([big, small]))
    raises(ValueError, "Image sizes do not match (" + files[1] + ")", lambda: zv.ImageUtils.boundingBox(files))
    for call in (lambda: zv.ImageUtils(), lambda: zv.ImageUtils.boundingBox([big, files[0]])):
        with pytest.raises(TypeError):
            call()


def write_points(path, points):
    with open(path, "w") as f:
        for p in points:
            f.write("%.17g %.17g %.17g\n" % tuple(p))
    return str(path)


@pytest.fixture
def landmark_files(tmp_path):
    """A 3 x 3 x 3 grid over a 32^3 image and the same grid moved by (3, 0, 0)."""
    grid = np.array([[x, y, z] for z in (0, 15.5, 31) for y in (0, 15.5, 31) for x in (0, 15.5, 31)])
    return (write_points(tmp_path / "source.txt", grid),
            write_points(tmp_path / "target.txt", grid + [3.0, 0.0, 0.0]))


def test_warp_moves_content_from_source_to_target_landmarks_each_time_it_is_applied(landmark_files):
    warp = zv.ImageUtils.createWarpTransform(*landmark_files)
    assert repr(warp) == "itkThinPlateSplineKernelTransform"
    img = zv.Image(sphere(radius=6))
    # Only voxels mostly inside: resampling leaves values of 1e-12 at the border.
    start = img.centerOfMass(0.5)
    img.applyTransform(warp)
    np.testing.assert_allclose(img.centerOfMass(0.5) - start, [3, 0, 0], atol=1e-3)
    img.applyTransform(warp, zv.Linear)
    np.testing.assert_allclose(img.centerOfMass(0.5) - start, [6, 0, 0], atol=1e-3)
    # Every other landmark pair still describes the same translation.
    sparse = zv.ImageUtils.createWarpTransform(*landmark_files, stride=2)
    moved = zv.Image(sphere(radius=6)).applyTransform(sparse)
    np.testing.assert_allclose(moved.centerOfMass(0.5) - start, [3, 0, 0], atol=1e-3)


def test_warp_refusals(tmp_path, landmark_files):
    empty = write_points(tmp_path / "empty.txt", [])
    missing = str(tmp_path / "missing.txt")
    for message, call in [
        ("stride must not be 0", lambda: zv.ImageUtils.createWarpTransform(*landmark_files, 0)),
        ("Error: unable to open landmark files. Check paths.",
         lambda: zv.ImageUtils.createWarpTransform(landmark_files[0], missing)),
        ("Error: no landmarks found in landmark files.",
         lambda: zv.ImageUtils.createWarpTransform(landmark_files[0], empty)),
    ]:
        raises(ValueError, message, call)


def test_vector_image_samples_the_gradient_at_physical_points():
    # The value is 2 x along the image's x axis (the array's last axis), spacing 0.5 in x.
    img = zv.Image(np.ascontiguousarray(ramp((12, 12, 12)) % 12 * 2.0, dtype=np.float32)).setSpacing([0.5, 1, 1])
    field = zv.VectorImage(img)
    inside = field.evaluate([2.6, 5.2, 4.9])
    assert len(inside) == 3 and all(type(v) is float for v in inside)
    np.testing.assert_allclose(inside, [4.0, 0.0, 0.0], atol=1e-5)
    assert field.evaluate([2.6, 5.2, 4.9, 99.0]) == inside
    # Far outside the image the field is zero instead of memory beyond the gradient.
    assert field.evaluate([500.0, -400.0, 300.0]) == [0.0, 0.0, 0.0]
    raises(ValueError, "expected at least 3 values, got 2", lambda: field.evaluate([1.0, 2.0]))
    with pytest.raises(TypeError):
        zv.VectorImage()


def test_docstrings():
    def texts(member):
        # pybind11 puts each signature first, then a blank line and the text.
        return [part.strip() for part in member.__doc__.split("\n\n")[1:] if not part[:1].isdigit()]

    assert texts(zv.VectorImage.__init__) == [
        "create a vector image from an image (usually a distance transform) that can be sampled at any point in space"]
    assert texts(zv.VectorImage.evaluate) == ["evaluate the vector image at any given point in space"]
    assert texts(zv.ImageUtils.boundingBox) == [
        "compute largest bounding box surrounding the specified isovalue of the specified set of filenames",
        "compute largest bounding box surrounding the specified isovalue of the specified set of images"]
    assert texts(zv.ImageUtils.createWarpTransform) == [
        "computes a warp transform from the source to the target landmarks (in the given files) using every stride "
        "points"]
    assert "stride: int = 1" in zv.ImageUtils.createWarpTransform.__doc__
