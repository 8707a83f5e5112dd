#!/usr/bin/env python3
"""Checks settings files against the settings file's JSON Schema with an
independent validator (python3-jsonschema, draft 2020-12).

    validate_settings_files.py SCHEMA MANIFEST

MANIFEST has one line per file, "valid PATH" or "invalid PATH": what the
schema must say of it. Prints every file it says otherwise of and exits 1
when there is one, 2 when the schema itself is no valid draft 2020-12
schema or the validator is missing.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("validate_settings_files: python3-jsonschema is missing (Debian: python3-jsonschema, "
             "in scripts/install-deps.sh)")


def main():
    schema_path, manifest_path = sys.argv[1:3]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    try:
        jsonschema.Draft202012Validator.check_schema(schema)
    except jsonschema.SchemaError as error:
        print(f"{schema_path}: not a valid draft 2020-12 schema: {error.message}")
        return 2
    validator = jsonschema.Draft202012Validator(schema)
    wrong = []
    checked = 0
    with open(manifest_path, encoding="utf-8") as manifest:
        for line in manifest:
            expected, path = line.rstrip("\n").split(" ", 1)
            with open(path, encoding="utf-8") as settings_file:
                document = json.load(settings_file)
            errors = list(validator.iter_errors(document))
            checked += 1
            if expected == "valid" and errors:
                wrong.append(f"{path}: the schema refuses it: {errors[0].message}")
            elif expected == "invalid" and not errors:
                wrong.append(f"{path}: the schema accepts it")
    for text in wrong[:20]:
        print(text)
    print(f"{checked} files checked, {len(wrong)} judged otherwise than expected")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
