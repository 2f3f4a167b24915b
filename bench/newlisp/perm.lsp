; List-heavy work: all permutations of (1 2 3 4 5 6 7) built with map, replace (on a copy),
; cons and append (5040 lists of 7), 40 times over. The result is (count
; first-permutation last-permutation) of the last run.
; Expected result: (5040 (1 2 3 4 5 6 7) (7 6 5 4 3 2 1))
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

; Every permutation of l; the inner lambda sees x through its dynamic binding.
(define (permutations l)
  (if (empty? l)
      '(())
      (apply append
             (map (fn (x)
                    (map (fn (p) (cons x p))
                         (permutations (replace x (copy l)))))
                  l))))

(define (repeat-perm l n)
  (let ((r '()))
    (dotimes (i n) (setq r (permutations l)))
    (list (length r) (first r) (last r))))

(report (repeat-perm '(1 2 3 4 5 6 7) 40) '(5040 (1 2 3 4 5 6 7) (7 6 5 4 3 2 1)))
(exit)
