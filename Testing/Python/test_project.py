"""Project, Subject, Parameters and Variant: copies across the boundary, sorted dicts,
the overload order of Variant and the project files."""
import pytest

import zorvane_py as zv


def subject(name, groomed=(), groups=None, extra=None, features=None):
    s = zv.Subject()
    s.set_display_name(name)
    s.set_number_of_domains(1)
    if groomed:
        s.set_groomed_filenames(list(groomed))
    if groups is not None:
        s.set_group_values(groups)
    if extra is not None:
        s.set_extra_values(extra)
    if features is not None:
        s.set_feature_filenames(features)
    return s


def project_of(*subjects):
    p = zv.Project()
    p.set_subjects(list(subjects))
    return p


# --- Variant ---------------------------------------------------------------------------

@pytest.mark.parametrize("value, text", [
    (True, "1"),                        # an int to the binding: the int form, not "true"
    (3, "3"),
    (1.5, "1.500000"),
    (1e-7, "0.000000"),
    (2 ** 40, "1099511627776.000000"),  # beyond 32 bits: the double form
    ([1, 2, 3], "1 2 3"),
    ([True, False], "1 0"),
    ([0.5, 2.25], "0.5 2.25"),
    ([1, 2.5], "1 2.5"),                # mixed: the list of doubles, 1 without a point
    ((1, 2.5), "1 2.5"),
    ([1.23456789], "1.23457"),
    ([], ""),
    ("a b", "a b"),
    ("", ""),
    ("\u00e9\u4e2d", "\u00e9\u4e2d"),
])
def test_variant_text_by_constructor_form(value, text):
    assert zv.Variant(value).as_str() == text


def test_variant_refusals():
    assert zv.Variant().as_str() == ""
    # None would otherwise reach the text form as a null pointer, or the bool form as "false".
    for bad in (None, ["a", "b"], [1, "a"], {"a": 1}):
        with pytest.raises(TypeError):
            zv.Variant(bad)
    with pytest.raises(TypeError):
        zv.Variant(value=3)  # the one argument is positional only


# --- Parameters ------------------------------------------------------------------------

def test_parameters_get_set_and_defaults():
    p = zv.Parameters()
    assert p.as_map() == {} and not p.key_exists("a")
    assert p.get("a", zv.Variant("x")).as_str() == "x"
    p.set("a", zv.Variant(5))
    for default in (zv.Variant("x"), zv.Variant(), zv.Variant(1.5)):
        assert p.get("a", default).as_str() == "5"
    p.set(key="empty", Variant=zv.Variant())
    assert p.key_exists("empty") and p.as_map()["empty"] == ""
    assert p.get(key="empty", Variant=zv.Variant("d")).as_str() == ""


def test_parameters_map_is_a_sorted_copy_and_keys_keep_their_place():
    p = zv.Parameters()
    p.set("b", zv.Variant(1))
    p.set("a", zv.Variant(2))
    p.set("\u00e9", zv.Variant(3))
    p.set("Z", zv.Variant(4))
    assert list(p.as_map().items()) == [("Z", "4"), ("a", "2"), ("b", "1"), ("\u00e9", "3")]
    p.set("b", zv.Variant("again"))
    listed = p.as_map()
    assert listed["b"] == "again" and len(listed) == 4
    listed["new"] = "x"
    del listed["a"]
    assert p.key_exists("a") and not p.key_exists("new")

    # Insertion order survives inside the set: a project file written from it keeps it.
    proj = zv.Project()
    proj.set_parameters("g", p)
    assert list(proj.get_parameters("g").as_map()) == ["Z", "a", "b", "\u00e9"]


def test_parameters_remove_reset_and_refusals():
    p = zv.Parameters()
    p.set("a", zv.Variant(1))
    p.remove_entry("absent")
    assert p.as_map() == {"a": "1"}
    p.remove_entry("a")
    assert p.as_map() == {}
    p.set("a", zv.Variant(1))
    p.reset_parameters()
    assert p.as_map() == {}
    for call in (lambda: p.set("a", 5), lambda: p.set("a", "text"), lambda: p.get("a", None),
                 lambda: p.set("a"), lambda: p.set("a", value=zv.Variant(1))):
        with pytest.raises(TypeError):
            call()
    assert p.as_map() == {}


# --- Project and Subject ---------------------------------------------------------------

def test_new_project_and_subject_defaults():
    p = zv.Project()
    assert p.get_domain_names() == ["1"]
    assert p.get_number_of_domains_per_subject() == 1
    assert p.get_number_of_subjects() == 0
    assert p.get_subjects() == [] and p.get_headers() == []
    assert p.get_filename() == ""
    assert (p.get_version(), p.get_supported_version()) == (2, 2)
    assert p.get_parameters("optimize").as_map() == {}
    s = zv.Subject()
    assert s.get_number_of_domains() == 0 and s.get_display_name() == ""
    assert s.get_original_filenames() == [] and s.get_group_values() == {}


def test_subjects_are_copied_out_and_in():
    p = project_of(subject("first"), subject("second"))
    copy = p.get_subjects()[0]
    copy.set_display_name("renamed")
    assert [s.get_display_name() for s in p.get_subjects()] == ["first", "second"]
    p.set_subjects([copy])
    assert p.get_number_of_subjects() == 1
    assert p.get_subjects()[0].get_display_name() == "renamed"
    # The object handed in stays independent of the project.
    copy.set_display_name("later")
    assert p.get_subjects()[0].get_display_name() == "renamed"
    assert p.get_string_column("name") == ["renamed"]
    # Any sequence of subjects will do.
    p.set_subjects((subject("t1"), subject("t2")))
    assert p.get_string_column("name") == ["t1", "t2"]


def test_set_subjects_refuses_anything_but_subjects_before_touching_the_project():
    p = project_of(subject("kept"))
    for bad in (["text"], [subject("a"), "text"], [None], "abc", subject("single"), None):
        with pytest.raises(TypeError):
            p.set_subjects(bad)
    assert [s.get_display_name() for s in p.get_subjects()] == ["kept"]


def test_set_subjects_recomputes_the_presence_flags():
    s = subject("a", groomed=["a.vtk"], features={"img": "a.nrrd"})
    s.set_original_filenames(["a.vtk"])
    s.set_world_particle_filenames(["a_world.particles"])
    p = project_of(s)
    flags = lambda: (p.get_originals_present(), p.get_groomed_present(), p.get_particles_present(),
                     p.get_images_present())
    assert flags() == (True, True, True, True)
    assert p.get_original_domain_types() == [zv.MeshDomain]
    p.set_subjects([])
    # The project model clears all four flags when the last subject goes.
    assert flags() == (False, False, False, False)
    assert p.get_domain_names() == ["1"]


@pytest.mark.parametrize("setter, getter", [
    ("set_group_values", "get_group_values"),
    ("set_extra_values", "get_extra_values"),
    ("set_feature_filenames", "get_feature_filenames"),
])
def test_dicts_come_back_sorted_and_as_copies(setter, getter):
    s = zv.Subject()
    getattr(s, setter)({"b": "2", "a": "1"})
    out = getattr(s, getter)()
    assert list(out.items()) == [("a", "1"), ("b", "2")]
    out["c"] = "3"
    out["a"] = "changed"
    assert getattr(s, getter)() == {"a": "1", "b": "2"}
    for bad in ({"a": 1}, {1: "a"}, [("a", "1")], None):
        with pytest.raises(TypeError):
            getattr(s, setter)(bad)
    assert getattr(s, getter)() == {"a": "1", "b": "2"}


def test_subject_lists_transforms_and_group_value():
    s = zv.Subject()
    s.set_original_filenames(("a.nrrd", "b.nrrd"))
    s.set_groomed_transforms([[1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0], [2.5]])
    assert s.get_original_filenames() == ["a.nrrd", "b.nrrd"]
    assert s.get_groomed_transforms() == [[1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0], [2.5]]
    assert s.get_group_value("missing") == ""
    assert s.get_group_values() == {"missing": ""}
    s.set_number_of_domains(2 ** 31 - 1)
    for bad in (2 ** 31, -2 ** 31 - 1, 1.5):
        with pytest.raises(TypeError):
            s.set_number_of_domains(bad)
    assert s.get_number_of_domains() == 2 ** 31 - 1
    for bad in ("ab", [1, 2]):
        with pytest.raises(TypeError):
            s.set_original_filenames(bad)


def test_project_groups_and_parameters():
    p = project_of(subject("a", groups={"sex": "M"}), subject("b", groups={"sex": "F"}),
                   subject("c", groups={"sex": "M"}), subject("d"))
    assert p.get_group_names() == ["sex"]
    assert p.get_group_values(group_names="sex") == ["F", "M"]
    assert p.get_group_values("absent") == []

    single = zv.Parameters()
    single.set("number_of_particles", zv.Variant(128))
    p.set_parameters("optimize", single)
    for domain in ("", "1", "femur"):
        assert p.get_parameters("optimize", domain_name=domain).as_map() == {"number_of_particles": "128"}
    # The set handed back is a copy.
    p.get_parameters("optimize").set("number_of_particles", zv.Variant(1))
    assert p.get_parameters("optimize").as_map() == {"number_of_particles": "128"}
    p.clear_parameters("optimize")
    p.clear_parameters("never_set")
    assert p.get_parameters("optimize").as_map() == {}


def test_load_refuses_other_suffixes_and_remembers_the_name(tmp_path):
    p = zv.Project()
    with pytest.raises(RuntimeError) as error:
        p.load("x.csv")
    assert str(error.value) == "Unsupported project file type: x.csv, supported filetypes are xlsx and zvproj"
    assert p.get_filename() == "x.csv"
    target = str(tmp_path / "missing" / "p.zvproj")
    with pytest.raises(RuntimeError, match="^Unable to open " + target + " for writing$"):
        p.save(target)


def full_subject(name, sex, age):
    s = subject(name, groomed=[name + "_groomed.vtk"], groups={"sex": sex, "age": age},
                extra={"weight": age + "kg"}, features={"cortex": name + "_ct.nrrd"})
    s.set_original_filenames([name + ".vtk"])
    s.set_local_particle_filenames([name + "_local.particles"])
    s.set_world_particle_filenames([name + "_world.particles"])
    s.set_landmarks_filenames([name + ".csv"])
    s.set_constraints_filenames([name + ".json"])
    s.set_groomed_transforms([[1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 2.5, -1.0, 0.25]])
    s.set_procrustes_transforms([[2.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0]])
    return s


def full_project():
    p = project_of(full_subject("s1", "F", "40"), full_subject("s2", "M", "50"))
    params = zv.Parameters()
    params.set("number_of_particles", zv.Variant([64]))
    params.set("use_normals", zv.Variant([True]))
    p.set_parameters("optimize", params)
    return p


def describe(p):
    subjects = [(s.get_display_name(), s.get_original_filenames(), s.get_groomed_filenames(),
                 s.get_local_particle_filenames(), s.get_world_particle_filenames(),
                 s.get_landmarks_filenames(), s.get_constraints_filenames(), s.get_groomed_transforms(),
                 s.get_procrustes_transforms(), s.get_group_values(), s.get_extra_values(),
                 s.get_feature_filenames()) for s in p.get_subjects()]
    return (subjects, p.get_domain_names(), p.get_original_domain_types(), p.get_groomed_domain_types(),
            p.get_parameters("optimize").as_map(), p.get_feature_names(), p.get_group_values("sex"))


@pytest.mark.parametrize("name, magic", [
    ("p.zvproj", b"{"), ("p.ZVPROJ", b"{"), ("p.xlsx", b"PK"), ("p.XLSX", b"PK"),
])
def test_save_and_load_keep_every_field(tmp_path, name, magic):
    p = full_project()
    path = str(tmp_path / name)
    assert p.save(path) is True
    assert p.get_filename() == path
    assert (tmp_path / name).read_bytes().startswith(magic)
    loaded = zv.Project()
    assert loaded.load(filename=path) is True
    assert describe(loaded) == describe(p)
    assert loaded.get_headers() == p.get_headers()
    assert loaded.get_groomed_present() and loaded.get_particles_present() and loaded.get_images_present()


def test_any_other_suffix_is_saved_as_a_spreadsheet(tmp_path):
    path = tmp_path / "p.dat"
    assert full_project().save(str(path)) is True
    assert path.read_bytes().startswith(b"PK")


@pytest.mark.parametrize("text, problem", [
    ("nan 0 0 0", "is not 12 or 16 finite numbers"),
    (" ".join(["0"] * 16), "is singular or not finite"),
])
def test_load_refuses_stored_transforms_that_are_no_transforms(tmp_path, text, problem):
    path = tmp_path / "p.zvproj"
    path.write_text('{"data": [{"name": "knee", "shape_1": "k.vtk", "alignment_1": "%s"}]}' % text)
    with pytest.raises(ValueError) as error:
        zv.Project().load(str(path))
    assert str(error.value) == "Subject knee: the transform in column alignment_1 " + problem
