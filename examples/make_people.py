#!/usr/bin/env python3
"""Writes the example table PEOPLE as a schema file and a data file.

Run once; the generated PEOPLE.QSL and PEOPLE.QED are kept in the
repository. The values are made up; a fixed seed makes every run the same.
"""

import calendar
import random

SURNAMES = [
    "Andersen", "Berg", "Costa", "Dahl", "van Dijk", "Eriksen", "Ferreira",
    "Garcia", "Hansen", "Holm", "Ibsen", "Jensen", "Johansson", "Kowalski",
    "Larsen", "Lind", "Martin", "Meyer", "Moreau", "Nielsen", "Novak",
    "Olsen", "Pereira", "Petersen", "Quist", "Rossi", "Schmidt", "Silva",
    "Smith", "Smithers", "Smithson", "Strand", "Svensson", "Teixeira",
    "Urban", "Virtanen", "Weber", "Wilson", "Young", "Zeller",
]
FIRST_NAMES = [
    "Ada", "Anna", "Astrid", "Bruno", "Carla", "Clara", "David", "Elena",
    "Emil", "Eva", "Felix", "Frida", "Hugo", "Ida", "Ingrid", "Jakob",
    "Jonas", "Karin", "Lars", "Lea", "Lucas", "Maja", "Marta", "Nils",
    "Nora", "Olga", "Oskar", "Paula", "Pedro", "Rosa", "Sara", "Sven",
    "Tomas", "Ulla", "Vera", "Viktor",
]
CITIES = [
    "Aarhus", "Amsterdam", "Bergen", "Berlin", "Bologna", "Bremen",
    "Copenhagen", "Gdansk", "Gothenburg", "Hamburg", "Helsinki", "Lisbon",
    "Lyon", "Malmo", "Oslo", "Porto", "Prague", "Rotterdam", "Stockholm",
    "Tampere", "Trondheim", "Turin", "Utrecht", "Vienna", "Warsaw",
]
SCHEMA = [("NAME", "C", 25), ("FIRST", "C", 15), ("CITY", "C", 20),
          ("BORN", "N", 8), ("AMOUNT", "N", 8)]
RECORDS = 300


def main():
    rng = random.Random(1993)
    with open("PEOPLE.QSL", "wb") as schema:
        for name, kind, width in SCHEMA:
            schema.write(b'"%s","%s",%d,0\r\n' % (name.encode(), kind.encode(),
                                                  width))
    pairs = set()
    while len(pairs) < RECORDS:
        pairs.add((rng.choice(SURNAMES), rng.choice(FIRST_NAMES)))
    with open("PEOPLE.QED", "wb") as data:
        for surname, first in sorted(pairs):
            year = rng.randint(1930, 2005)
            month = rng.randint(1, 12)
            day = rng.randint(1, calendar.monthrange(year, month)[1])
            # A few amounts repeat, so that a number search lists several.
            amount = rng.choice([1250, 1250, 500]) if rng.random() < 0.05 \
                else rng.randint(0, 99999)
            line = '"%s","%s","%s",%04d%02d%02d,%d\r\n' % (
                surname, first, rng.choice(CITIES), year, month, day, amount)
            data.write(line.encode())


if __name__ == "__main__":
    main()
