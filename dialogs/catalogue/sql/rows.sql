/* Built-in rows of the catalogue. */

/* Profile types (PROFILES.OWN). */
INSERT INTO TEKSTY (ID, TEKST) VALUES (0, 'Katalogowy');
INSERT INTO TEKSTY (ID, TEKST) VALUES (1, 'Użytkownika');

/* Length units in metres, in the order the configuration dialog offers
   them. */
INSERT INTO ODL (ID, JEDNOSTKA, MUL) VALUES (1, 'mm', 0.001);
INSERT INTO ODL (ID, JEDNOSTKA, MUL) VALUES (2, 'cm', 0.01);
INSERT INTO ODL (ID, JEDNOSTKA, MUL) VALUES (3, 'dm', 0.1);
INSERT INTO ODL (ID, JEDNOSTKA, MUL) VALUES (4, 'm', 1);
INSERT INTO ODL (ID, JEDNOSTKA, MUL) VALUES (5, 'km', 1000);

/* Units of catalogue profiles, as cost estimates name them. */
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('mm');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('cm');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('dm');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('m');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('mb');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('km');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('m2');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('ha');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('m3');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('dm3');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('l');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('kg');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('t');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('szt.');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('kpl.');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('para');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('r-g');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('m-g');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('100 m');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('100 m2');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('100 m3');
INSERT INTO JEDNOSTKI (NAZWA) VALUES ('100 szt.');

/* Standard notes, keyed by the measurement type code in lower case. */
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('l', 'materiał');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('l', 'przekrój');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('l', 'sposób montażu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('p', 'rodzaj powierzchni');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('p', 'materiał wykończenia');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('p', 'grubość warstwy');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('3d', 'materiał');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('3d', 'klasa betonu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('3d', 'zbrojenie');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('3p', 'materiał');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('3p', 'klasa betonu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('3p', 'grubość warstwy');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('s', 'materiał ściany');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('s', 'grubość ściany');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('s', 'rodzaj tynku');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('s', 'izolacja');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('m', 'rodzaj powierzchni');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('m', 'materiał wykończenia');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('m', 'grubość warstwy');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('lpp', 'materiał');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('lpp', 'przekrój');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('w', 'typ elementu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('w', 'producent');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('w', 'sposób montażu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('rf', 'pokrycie dachu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('rf', 'kąt nachylenia');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('rf', 'ocieplenie');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('rpf', 'pokrycie dachu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('rpf', 'kąt nachylenia');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('rpf', 'ocieplenie');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('pop', 'kategoria gruntu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('pop', 'sposób wykonania robót');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('pop', 'odległość odwozu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('pop_pow', 'kategoria gruntu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('pop_pow', 'rodzaj przekroju');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('bieg', 'materiał');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('bieg', 'okładzina stopni');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('bieg', 'balustrada');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('spocz', 'materiał');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('spocz', 'okładzina');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('stud', 'materiał studni');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('stud', 'średnica studni');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('stud', 'rodzaj włazu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('siec', 'kategoria gruntu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('siec', 'sposób wykonania wykopu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('siec', 'odwodnienie wykopu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('szal', 'rodzaj szalunku');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('szal', 'głębokość wykopu');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('pods', 'materiał podsypki');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('pods', 'stopień zagęszczenia');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('rur', 'materiał rury');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('rur', 'średnica rury');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('rur', 'sposób łączenia');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('obs', 'materiał zasypki');
INSERT INTO PARAM_DOD (TYP_SDS, NOTE) VALUES ('obs', 'stopień zagęszczenia');

/* Slope coefficients: the length along the slope over its horizontal
   length, 1/cos(pitch) for a pitch in degrees and sqrt(1 + p*p) for a
   fall p given in per cent, rounded to 0.001 like the dialog's own
   calculator. */
INSERT INTO WSPOL VALUES (1, 0, 'Dachy płaskie (do 10°)', 0);
INSERT INTO WSPOL VALUES (2, 1, '3°', 1.001);
INSERT INTO WSPOL VALUES (3, 1, '5°', 1.004);
INSERT INTO WSPOL VALUES (4, 1, '8°', 1.010);
INSERT INTO WSPOL VALUES (5, 1, '10°', 1.015);
INSERT INTO WSPOL VALUES (6, 0, 'Dachy o średnim nachyleniu (12°-30°)', 0);
INSERT INTO WSPOL VALUES (7, 6, '12°', 1.022);
INSERT INTO WSPOL VALUES (8, 6, '15°', 1.035);
INSERT INTO WSPOL VALUES (9, 6, '18°', 1.051);
INSERT INTO WSPOL VALUES (10, 6, '20°', 1.064);
INSERT INTO WSPOL VALUES (11, 6, '22°', 1.079);
INSERT INTO WSPOL VALUES (12, 6, '25°', 1.103);
INSERT INTO WSPOL VALUES (13, 6, '28°', 1.133);
INSERT INTO WSPOL VALUES (14, 6, '30°', 1.155);
INSERT INTO WSPOL VALUES (15, 0, 'Dachy strome (ponad 30°)', 0);
INSERT INTO WSPOL VALUES (16, 15, '35°', 1.221);
INSERT INTO WSPOL VALUES (17, 15, '38°', 1.269);
INSERT INTO WSPOL VALUES (18, 15, '40°', 1.305);
INSERT INTO WSPOL VALUES (19, 15, '42°', 1.346);
INSERT INTO WSPOL VALUES (20, 15, '45°', 1.414);
INSERT INTO WSPOL VALUES (21, 15, '50°', 1.556);
INSERT INTO WSPOL VALUES (22, 15, '55°', 1.743);
INSERT INTO WSPOL VALUES (23, 15, '60°', 2.000);
INSERT INTO WSPOL VALUES (24, 0, 'Spadki w procentach', 0);
INSERT INTO WSPOL VALUES (25, 24, '5%', 1.001);
INSERT INTO WSPOL VALUES (26, 24, '10%', 1.005);
INSERT INTO WSPOL VALUES (27, 24, '15%', 1.011);
INSERT INTO WSPOL VALUES (28, 24, '20%', 1.020);
INSERT INTO WSPOL VALUES (29, 24, '25%', 1.031);
INSERT INTO WSPOL VALUES (30, 24, '30%', 1.044);
INSERT INTO WSPOL VALUES (31, 24, '40%', 1.077);
INSERT INTO WSPOL VALUES (32, 24, '50%', 1.118);
INSERT INTO WSPOL VALUES (33, 24, '75%', 1.250);
INSERT INTO WSPOL VALUES (34, 24, '100%', 1.414);
SET GENERATOR WSP_GEN TO 34;

/* Pipe materials. Trench kinds: 0 cast iron and steel in an unsupported
   trench, 1 the same supported, 2 stoneware and concrete unsupported,
   3 the same supported; plastic pipes take the stoneware widths. */
INSERT INTO RODZAJ_RURY VALUES (1, 'żeliwo', 1, 1);
INSERT INTO RODZAJ_RURY VALUES (2, 'stal', 1, 1);
INSERT INTO RODZAJ_RURY VALUES (3, 'kamionka', 3, 1);
INSERT INTO RODZAJ_RURY VALUES (4, 'beton', 3, 1);
INSERT INTO RODZAJ_RURY VALUES (5, 'żelbet', 3, 1);
INSERT INTO RODZAJ_RURY VALUES (6, 'PVC-U', 3, 1);
INSERT INTO RODZAJ_RURY VALUES (7, 'PP', 3, 1);
INSERT INTO RODZAJ_RURY VALUES (8, 'GRP', 3, 1);
SET GENERATOR RODZAJ_RURY_GEN TO 8;

/* Minimum trench widths in metres for the upper bound of each band of
   inner diameter (mm): the pipe's outer diameter plus the working space
   beside it of EN 1610 (0.40 m up to DN 225, 0.50 m to DN 350, 0.70 m to
   DN 700, 0.85 m to DN 1200, 1.00 m above) for supported trenches and
   0.40 m for unsupported ones with battered walls, at least 0.80 m and
   0.70 m, rounded up to 5 cm. Outer diameters are taken as DN + 20 mm for
   cast iron and steel and 1.2 DN + 40 mm for stoneware and concrete. */
INSERT INTO SZEROKOSCI VALUES ('100', 0.70, 0.80, 0.70, 0.80);
INSERT INTO SZEROKOSCI VALUES ('150', 0.70, 0.80, 0.70, 0.80);
INSERT INTO SZEROKOSCI VALUES ('200', 0.70, 0.80, 0.70, 0.80);
INSERT INTO SZEROKOSCI VALUES ('250', 0.70, 0.80, 0.75, 0.85);
INSERT INTO SZEROKOSCI VALUES ('300', 0.75, 0.85, 0.80, 0.90);
INSERT INTO SZEROKOSCI VALUES ('400', 0.85, 1.15, 0.95, 1.25);
INSERT INTO SZEROKOSCI VALUES ('500', 0.95, 1.25, 1.05, 1.35);
INSERT INTO SZEROKOSCI VALUES ('600', 1.05, 1.35, 1.20, 1.50);
INSERT INTO SZEROKOSCI VALUES ('800', 1.25, 1.70, 1.40, 1.85);
INSERT INTO SZEROKOSCI VALUES ('1000', 1.45, 1.90, 1.65, 2.10);
INSERT INTO SZEROKOSCI VALUES ('1200', 1.65, 2.10, 1.90, 2.35);
INSERT INTO SZEROKOSCI VALUES ('1400', 1.85, 2.45, 2.15, 2.75);
INSERT INTO SZEROKOSCI VALUES ('1600', 2.05, 2.65, 2.40, 3.00);
INSERT INTO SZEROKOSCI VALUES ('2000', 2.45, 3.05, 2.85, 3.45);

COMMIT;
