/* Catalogue schema: tables and generators of parts.fdb.
   Dialect 1, texts in WIN1250 (the database default). Numbers that the
   dialogs read as doubles are DOUBLE PRECISION; widths follow the records
   that the profile dialogs fill (code 29, description 259, unit 29
   characters). */

/* Profile type names, keyed by PROFILES.OWN. */
CREATE TABLE TEKSTY (
  ID    INTEGER NOT NULL,
  TEKST VARCHAR(60),
  CONSTRAINT PK_TEKSTY PRIMARY KEY (ID)
);

/* Catalogue profiles. A profile is known by (ID2, OWN); rows stored by the
   user have OWN 1 and ID2 = ID. */
CREATE TABLE PROFILES (
  ID        INTEGER NOT NULL,
  ID2       INTEGER NOT NULL,
  WERSJA    INTEGER,
  OWN       INTEGER NOT NULL,
  KOD       VARCHAR(29),
  OPIS      VARCHAR(259),
  JEDNOSTKA VARCHAR(29),
  CENA      DOUBLE PRECISION,
  WARTOSC   DOUBLE PRECISION,
  OBRAZ     BLOB SUB_TYPE 0 SEGMENT SIZE 4096,
  CONSTRAINT PK_PROFILES PRIMARY KEY (ID)
);
CREATE INDEX PROFILES_NUMBER ON PROFILES (ID2, OWN);
CREATE INDEX PROFILES_KOD ON PROFILES COMPUTED BY (UPPER(KOD));

/* Sub-profile links; the dialogs insert by position, so the column order
   is part of the file format. */
CREATE TABLE CON (
  ID       INTEGER NOT NULL,
  IDNAD    INTEGER NOT NULL,
  IDPOD    INTEGER NOT NULL,
  OWNPOD   INTEGER NOT NULL,
  OWNNAD   INTEGER NOT NULL,
  REQUIRED DOUBLE PRECISION,
  CONSTRAINT PK_CON PRIMARY KEY (ID)
);
CREATE INDEX CON_PARENT ON CON (IDNAD, OWNNAD);
CREATE INDEX CON_CHILD ON CON (IDPOD, OWNPOD);

/* Unit names offered for profiles. */
CREATE TABLE JEDNOSTKI (
  NAZWA VARCHAR(29) NOT NULL,
  CONSTRAINT PK_JEDNOSTKI PRIMARY KEY (NAZWA)
);

/* Length units: MUL is the length of one unit in metres, so a value
   converts from unit a to unit b by MUL(a) / MUL(b). Areas and volumes use
   the same rows raised to the power 2 or 3. */
CREATE TABLE ODL (
  ID        INTEGER NOT NULL,
  JEDNOSTKA VARCHAR(29) NOT NULL,
  MUL       DOUBLE PRECISION NOT NULL,
  CONSTRAINT PK_ODL PRIMARY KEY (ID)
);
CREATE UNIQUE INDEX ODL_JEDNOSTKA ON ODL COMPUTED BY (UPPER(JEDNOSTKA));

/* Standard notes per measurement type code (lower case). Rows of one type
   come back in the order they were stored. */
CREATE TABLE PARAM_DOD (
  TYP_SDS VARCHAR(20) NOT NULL,
  NOTE    VARCHAR(255)
);
CREATE INDEX PARAM_DOD_TYP ON PARAM_DOD (TYP_SDS);

/* Slope-coefficient tree: ID_NAD 0 is the root, B_TA 0 marks a group.
   Inserted by position. */
CREATE TABLE WSPOL (
  ID     INTEGER NOT NULL,
  ID_NAD INTEGER NOT NULL,
  TEKST  VARCHAR(255),
  B_TA   DOUBLE PRECISION,
  CONSTRAINT PK_WSPOL PRIMARY KEY (ID)
);
CREATE INDEX WSPOL_PARENT ON WSPOL (ID_NAD);

/* Pipe materials; the trench-width column of a material is
   RODZAJ_WYKOPU + 2. WBUDOWANY 0 marks a row added by the user.
   Inserted by position. */
CREATE TABLE RODZAJ_RURY (
  ID            INTEGER NOT NULL,
  RODZAJ        VARCHAR(100) NOT NULL,
  RODZAJ_WYKOPU INTEGER NOT NULL,
  WBUDOWANY     INTEGER NOT NULL,
  CONSTRAINT PK_RODZAJ_RURY PRIMARY KEY (ID)
);
CREATE UNIQUE INDEX RODZAJ_RURY_NAZWA ON RODZAJ_RURY COMPUTED BY (UPPER(RODZAJ));

/* Minimum trench widths in metres by band of inner diameter (SREDNICA is
   the band's upper bound in mm); read in stored order. */
CREATE TABLE SZEROKOSCI (
  SREDNICA  VARCHAR(20) NOT NULL,
  NIEUM_ZEL DOUBLE PRECISION,
  UM_ZEL    DOUBLE PRECISION,
  NIEUM_KAM DOUBLE PRECISION,
  UM_KAM    DOUBLE PRECISION
);

/* The version of the catalogue's content: one row, which the build writes
   from a digest of the SQL files it was made from. A catalogue made again
   from the same files has the same version, whatever its bytes. */
CREATE TABLE WERSJA_KATALOGU (
  WERSJA VARCHAR(64) NOT NULL
);

CREATE GENERATOR GEN_AAA;
CREATE GENERATOR NEW_CON;
CREATE GENERATOR WSP_GEN;
CREATE GENERATOR RODZAJ_RURY_GEN;
